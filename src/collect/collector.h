#pragma once
// The "添加到列表" command and the listing-page readers it starts.
//
// A Collector owns the job of the last add and every thread it starts: one thread per add that
// reads the first page (so that the caller, the user-interface thread, never waits for the
// network), and the five page readers of a listing. Rows go to the ItemList, progress and
// failures to UiServices::AppendLogLine. An add is refused while the previous one or its readers
// still run, so a running job is never changed under its readers.
//
// Thread safety: AddToList, Stop and the destructor belong to one controlling thread; Busy,
// WaitUntilIdle and Job may be called from any thread. The done callback and the log lines come
// from the collector's threads. The list and the services must outlive the collector; the
// destructor stops and joins every thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "collect/address.h"
#include "net/cancel_token.h"
#include "text/text.h"

namespace marrowfin::itemlist {
class ItemList;
}
namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::collect {

/// Page readers started for a listing.
inline constexpr int kReaderCount = 5;
/// The most listing pages one add reads; a listing that claims more is read this far.
inline constexpr int kMaxListingPages = 1000;

/// The listing collection of the last add.
struct CollectJob {
  /// Host of the shop or listing (the trimmed text between "http://" and the next "/").
  text::Text host;
  /// List mode only: 1 scid, 2 category id, 3 the address itself is paged; 0 none.
  int listKind = kNoListKind;
  /// The scid, the category id or the whole trimmed address, as listKind says.
  text::Text listKey;
  int totalPages = 0;
  /// Pages claimed by the readers so far.
  int nextPage = 0;
  /// The mode the readers were started in; they build every page address from it.
  CollectMode mode = CollectMode::kNone;
};

/// What AddToList did at once.
enum class AddStart {
  kStarted,  ///< the add runs on the collector's thread; the done callback follows
  kIgnored,  ///< blank address or no mode chosen: nothing happened, nothing was logged
  kRefused,  ///< an earlier add or its readers still run: one log line, nothing else
};

/// What the last add has come to; final once the collector is idle.
struct CollectResult {
  /// Pages of the add (its first page, item or listing, and every listing page its readers
  /// claimed) that could not be fetched: the request failed or timed out, or nothing came back.
  /// A page that was read but holds no entry is not counted.
  int unfetchedPages = 0;
};

/// How a started add ended.
enum class AddOutcome {
  kNotFound,        ///< a failure line was logged; the list is as it was
  kItemAdded,       ///< single item: one row appended
  kAlreadyListed,   ///< single item: its offer id is in the list already; one line logged
  kReadersStarted,  ///< listing: the readers were started (they report their own progress)
  kStopped,         ///< Stop() came first
};

class Collector {
 public:
  using DoneCallback = std::function<void(AddOutcome)>;

  /// A collector that appends to list and reports through ui.
  Collector(itemlist::ItemList& list, ui::UiServices& ui);
  /// Stops and joins every thread.
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  /// The "添加到列表" command for the address box text in mode (blanks around the address are
  /// dropped, see TrimAddress): returns at once, and for kStarted reads the first page on the
  /// collector's own thread, then calls done (may be empty) there with the outcome, after the
  /// readers, if any, have been started. An offer whose id is in the list already is left out;
  /// one log line ("已在列表中：N 个") says how many, at the end of the add.
  AddStart AddToList(CollectMode mode, std::string_view typed, DoneCallback done = {});

  /// True while an add or one of its page readers runs.
  bool Busy() const;
  /// Waits until neither an add nor a reader runs; false when timeout passed first.
  bool WaitUntilIdle(std::chrono::milliseconds timeout) const;
  /// Waits until neither an add nor a reader runs.
  void WaitUntilIdle() const;
  /// Cancels the fetches in progress, lets no reader claim another page and joins every thread;
  /// a later AddToList works again.
  void Stop();

  /// A copy of the job of the last add.
  CollectJob Job() const;
  /// What the last add has come to so far (final once Busy() is false).
  CollectResult Result() const;

 private:
  void RunAdd(CollectMode mode, text::Text address, DoneCallback done);
  AddOutcome AddItem(const text::Text& address);
  AddOutcome AddShop(const text::Text& address);
  AddOutcome AddListing(const text::Text& address);
  // Starts the readers for the page count text of the first page, at most kMaxListingPages.
  AddOutcome StartReaders(CollectMode mode, const text::Text& claimedPages);
  void RunPageReader(int readerNumber);
  // Claims the next page under the job lock; 0 when every page has been claimed.
  int ClaimPage();
  text::Text FetchPage(const text::Text& address);
  // Counts a page that could not be fetched.
  void CountUnfetched();
  void Log(std::string_view message);
  // Says how many offers an add left out because the list has them already (nothing for 0).
  void LogAlreadyListed(int leftOut);
  // Counts one thread of the collector as ended.
  void ThreadEnded();

  itemlist::ItemList& m_list;
  ui::UiServices& m_ui;
  net::CancelToken m_cancel;
  // Set by Stop(); checked before each page claim and after each fetch.
  std::atomic<bool> m_stopping{false};

  mutable std::mutex m_jobMutex;  // guards m_job; a page claim is one step under it
  CollectJob m_job;
  // Reset when an add starts; counted by the add thread and the readers.
  std::atomic<int> m_unfetchedPages{0};
  // Of a listing's add: the rows its readers left out as already listed, and the readers that
  // have not ended (the last one says how many were left out).
  std::atomic<int> m_alreadyListed{0};
  std::atomic<int> m_readersLeft{0};

  mutable std::mutex m_threadsMutex;  // guards everything below
  mutable std::condition_variable m_idle;
  int m_running = 0;  // the add thread and readers that have not ended
  std::vector<std::thread> m_threads;
};

}  // namespace marrowfin::collect
