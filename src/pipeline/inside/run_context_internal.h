#pragma once
// The shared state of one packaging run and the per-worker state its stages work with: the
// run's internals, for the controller, the workers and their stages (and their tests) only. The
// run's front door is run_controller.h with run_choices.h, run_network.h and run_outcome.h.
//
// A RunContext is made by the run controller for each run and shared by the five workers of
// that run (and nobody else), so a new run never meets the threads or values of an old one.
// A WorkerContext belongs to one worker thread for the life of that thread.
//
// A run is one pass over the list and, when the run's choices ask for them, retry rounds over
// the items that failed for a reason that may pass: the worker that finishes a round last starts
// the next (BeginRetryRound) while the others wait for it (WaitForRoundAfter).
//
// The save target is the run's own, taken whole when the run started: the package path, the
// picture folder, the base name and so the failed-items list beside the package stay fixed for
// the run, whatever the save-path box says later.
//
// Thread safety: RunCounters' integers are atomics; packageBody and the success count are
// changed together under recordMutex. Everything a worker does that can be observed goes
// through the run's gate (Log, Act), which is what makes pause and stop exact; picture downloads
// wait at the gate before they start (DownloadPictures); a worker waiting for the next round is
// woken by a stop. The network and the services may be used from any worker thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/credentials.h"
#include "api/xml_document.h"
#include "net/transfer_status.h"
#include "package/package_body.h"
#include "package/package_format.h"
#include "pipeline/continuing/run_journal.h"
#include "pipeline/inside/run_gate.h"
#include "pipeline/item_outcome.h"
#include "pipeline/outage/outage_watch.h"
#include "pipeline/pictures/picture_store.h"
#include "pipeline/run_choices.h"
#include "pipeline/run_network.h"
#include "pipeline/run_outcome.h"
#include "pipeline/save_target.h"
#include "text/regex_matcher.h"
#include "text/text.h"

namespace marrowfin::itemlist {
class ItemList;
}
namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::pipeline {

/// An item of a retry round: what its worker read when it first claimed it, and its number.
struct RoundItem {
  ClaimedItem item;
  int itemNumber = 0;
};

/// The folder the package of target goes to ("." for a bare file name).
std::filesystem::path PackageFolder(const SaveTarget& target);

/// The picture files an item's record was made with.
struct RecordPictures {
  /// The main picture files the picture field names, in its order.
  std::vector<std::filesystem::path> mainFiles;
  /// The main pictures that never came.
  int missingMainPictures = 0;
  /// What became of the description pictures, and the files of those saved.
  DescriptionPictureCounts description;
  std::vector<std::filesystem::path> descriptionFiles;
};

/// Where StoreRecord put an item's record.
enum class RecordPlacement {
  /// The item's first record: appended, and counted as a success.
  kAppended,
  /// Made again with more main pictures: it took the place of the item's earlier record.
  kReplaced,
  /// Made again with no more main pictures: the earlier record stays.
  kEarlierKept,
  /// The package body would not take it.
  kNotStored,
};

/// The counters of the current run.
struct RunCounters {
  /// Counters whose package body spools into spoolFolder.
  explicit RunCounters(std::filesystem::path spoolFolder) : packageBody(std::move(spoolFolder)) {}

  std::atomic<int> totalItems{0};
  /// Claims of the pass over the list (retry rounds claim in roundClaims).
  std::atomic<int> claimedItems{0};
  /// Items claimed by a worker that has not begun them yet (it is busy with the one before).
  std::atomic<int> claimedAhead{0};
  /// Workers that have finished the current round.
  std::atomic<int> finishedWorkers{0};
  /// The current round: 0 for the pass over the list, k for the k-th retry round.
  std::atomic<int> round{0};
  /// Claims of the current retry round.
  std::atomic<int> roundClaims{0};
  /// The items of the current retry round.
  std::atomic<int> roundSize{0};
  std::atomic<int> succeededItems{0};
  std::atomic<int> failedItems{0};
  /// The bytes of every answer and picture body that came so far (for the rate shown).
  std::atomic<std::uint64_t> downloadedBytes{0};
  /// Set once a title outgrew its rules: the log says so once a run.
  std::atomic<bool> titleOutgrewRules{false};
  std::mutex recordMutex;  // guards packageBody together with the succeededItems increments
                           // (and what RunContext keeps about the records)
  package::PackageBody packageBody;
};

class RunContext {
 public:
  struct Services {
    itemlist::ItemList* itemList = nullptr;
    ui::UiServices* ui = nullptr;
    const api::CredentialPool* credentials = nullptr;
    /// The user's choices for the run (see run_choices.h for which are read live).
    RunChoices choices;
    /// The save target taken when the run started: the package goes to its packagePath and
    /// every picture of the run into its pictureFolder.
    SaveTarget saveTarget;
    /// Where each finished item is written down as it finishes; none: nowhere (the run cannot
    /// be continued).
    std::shared_ptr<JournalWriter> journal;
  };

  RunContext(Services services, std::unique_ptr<RunNetwork> network);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  RunCounters& counters() { return m_counters; }
  RunGate& gate() { return m_gate; }
  /// Holds the run's transfers through a network outage (the run's network reports to it).
  OutageWatch& outageWatch() { return m_outageWatch; }
  /// For the worker whose transfer saw the outage outlast the rules: logs it (and that the
  /// journal is kept), notes it for the outcome and stops the run.
  void EndForOutage();
  /// For a worker inside an action that could not write file (GBK) of the run for errno error, a
  /// fault no later write escapes: logs it with the reason (and that the journal is kept), notes
  /// it for the outcome and stops the run as a stop does. Only the first fault of a run is said.
  void EndForWriteFault(const text::Text& file, int error);
  /// What every early end of the run says of what it leaves behind (GBK): no package, the
  /// pictures downloaded in the picture folder.
  text::Text StoppedText() const;
  /// The log line that says the journal keeps the run's progress.
  text::Text JournalKeptLine() const;
  /// The run's network; a picture download refused for its address or its size is logged.
  RunNetwork& network() { return *m_network; }
  itemlist::ItemList& itemList() { return *m_services.itemList; }
  ui::UiServices& ui() { return *m_services.ui; }
  const api::CredentialPool& credentials() const { return *m_services.credentials; }
  /// The format of the package kind chosen now.
  const package::PackageFormat& Format() const;
  /// The failure mode of description pictures chosen now.
  FailedPictureMode FailedPictures() const { return m_services.choices.failedPictureMode.Now(); }
  /// The price rule of the run, fixed when it started.
  const rules::PriceRule& priceRule() const { return m_services.choices.priceRule; }
  /// The title rules of the run, fixed when it started.
  const rules::TitleRules& titleRules() const { return m_services.choices.titleRules; }
  /// The folder of the run's picture files, fixed when the run started.
  const text::Text& PictureFolder() const { return m_services.saveTarget.pictureFolder; }
  /// The save target taken when the run started.
  const SaveTarget& saveTarget() const { return m_services.saveTarget; }
  /// The folder of the package on the importing machine (empty: this machine's), fixed when the
  /// run started.
  const text::Text& ImportFolder() const { return m_services.choices.importFolder; }
  /// How many pictures a worker downloads at once (1..8), fixed when the run started.
  int PictureConcurrency() const;

  /// The pictures of the addresses, by index, through the run's picture store: an address
  /// downloaded in this run already is not asked again; the others are downloaded side by side as
  /// the run's picture concurrency allows. No download starts while the run is paused, and after
  /// a stop none starts and those in flight end at once (the rest end with nothing). Not an
  /// action: nothing shows.
  std::vector<FetchedPicture> DownloadPictures(std::span<const text::Text> urls);
  /// The pictures downloaded in this run.
  PictureStore& pictureStore() { return m_pictureStore; }
  /// The package path, fixed when the run started.
  const text::Text& PackagePath() const { return m_services.saveTarget.packagePath; }
  /// The path of the failed-items list, beside the package.
  text::Text FailedListPath() const;
  /// The retry rounds the run may make (its choice, within 0..settings::kMaxRetryRounds).
  int RetryRounds() const;

  /// Appends the date-time text, message and "\r\n" to the activity log as one action; false
  /// (nothing logged) when the run was stopped.
  bool Log(std::string_view message);
  /// Runs effect as one action; false (effect not run) when the run was stopped.
  bool Act(const std::function<void()>& effect);

  /// Takes name for one picture file of this run; false when it is taken already.
  bool ClaimPictureName(const text::Text& name);
  /// Writes one picture file of the run with the picture's bytes (SavePictureAs), inside an
  /// action; a file that cannot be written is noted (NoteUnwrittenPicture) and false returned.
  bool WritePicture(const std::filesystem::path& file, const FetchedPicture& picture);
  /// Inside an action: a picture file of the run could not be written for errno error. A full
  /// disk ends the run (EndForWriteFault, naming the picture folder); any other reason is counted
  /// (UnwrittenPictures).
  void NoteUnwrittenPicture(int error);
  /// The picture files of the run that could not be written so far.
  int UnwrittenPictures() const { return m_unwrittenPictures.load(); }
  /// The errno of the first of them; 0 when none.
  int UnwrittenPictureError() const { return m_unwrittenPictureError.load(); }

  /// Notes a failed item for the run's outcome; not an item that has its record already (run
  /// again for its missing pictures, it keeps the record it has).
  void AddFailure(ItemFailure failure);
  /// The failed items noted so far, in the order they were noted.
  std::vector<ItemFailure> Failures() const;
  /// Notes an item that got its record; an item run again for its missing pictures is noted
  /// once.
  void AddSuccess(int itemNumber, ClaimedItem item);
  /// The items noted as succeeded so far.
  std::vector<ClaimedItem> Successes() const;

  /// Stores the record (with its field markers) of item number itemNumber, made with pictures;
  /// an action's effect. The first record of an item is appended. An item written with main
  /// pictures missing is remembered for the retry rounds; a record made again for it takes the
  /// earlier one's place only with more main pictures (on a tie the earlier stays), and the main
  /// picture files of the record that does not stay are removed: one record per item. A record
  /// stored is written down in the journal.
  RecordPlacement StoreRecord(int itemNumber, const ClaimedItem& item, std::string_view record,
                              RecordPictures pictures);
  /// Takes over what the journal of an earlier run of the same items holds, before the workers
  /// start: each entry is mapped to this run's item number by mappedNumbers (0: none), and an
  /// item whose picture files are no longer all there with their sizes is left to be done again.
  /// The items taken over are finished: the pass over the list skips them. The number of items
  /// taken over.
  int TakeOverJournal(const std::vector<JournalEntry>& entries,
                      const std::vector<int>& mappedNumbers);
  /// True for an item taken over from a journal.
  bool FinishedBefore(int itemNumber) const;
  /// Syncs the journal; removes it once it has served (the package is written).
  void SyncJournal();
  void RemoveJournal();
  /// True while the run has a journal that holds every item it finished; once the workers have
  /// ended (or before they start).
  bool JournalWhole() const;
  /// The items the journal holds as finished (those taken over included).
  int JournaledItems() const;
  /// The items whose record still lacks main pictures, by item number.
  std::vector<IncompleteItem> Incomplete();
  /// The description pictures of the records stored.
  DescriptionPictureCounts DescriptionPictures();
  /// The offer id of each record of the package body, in its order; the counters' recordMutex
  /// held.
  const std::vector<text::Text>& RecordOfferIdsLocked() const { return m_recordOfferIds; }
  /// Whether the run completes the package at its path (fixed when it started).
  bool MergesWithPackage() const { return m_services.choices.mergeWithPackage; }

  /// What the next retry round runs again: the noted failures whose reason may pass on retry
  /// (removed from the failures, in the order they were noted), then the items whose record lacks
  /// main pictures.
  std::vector<RoundItem> TakeItemsToRetry();
  /// Starts the next retry round over items: for the worker that finished the current round last,
  /// inside an action; wakes the workers waiting for it.
  void BeginRetryRound(std::vector<RoundItem> items);
  /// Tells the workers waiting for a round that none follows.
  void EndRounds();
  /// Waits until a round after round has begun (true), or until no round follows or the run is
  /// stopped (false).
  bool WaitForRoundAfter(int round);
  /// The items of the current retry round, in the order they are claimed.
  std::vector<RoundItem> RoundItems() const;

  /// Set once by the completing worker.
  void SetOutcome(const RunOutcome& outcome);
  RunOutcome Outcome() const;

 private:
  // Counts every worker waiting for a round as running at the gate again; m_roundMutex held.
  void BringWaitersBackLocked();
  // StoreRecord without writing the journal; the counters' recordMutex held.
  RecordPlacement PlaceRecordLocked(int itemNumber, const ClaimedItem& item,
                                    std::string_view record, RecordPictures& pictures);
  // Inside an action: appends entry to the journal; false only for the first entry that could
  // not be written. An entry refused for want of room ends the run (EndForWriteFault).
  bool WriteJournal(const JournalEntry& entry);
  text::Text JournalFaultLine() const;

  Services m_services;
  std::unique_ptr<RunNetwork> m_network;
  RunCounters m_counters;
  RunGate m_gate;
  OutageWatch m_outageWatch;
  PictureStore m_pictureStore;
  mutable std::mutex m_outcomeMutex;  // guards m_outcome, m_failures and the successes
  RunOutcome m_outcome;
  std::vector<ItemFailure> m_failures;
  std::vector<ClaimedItem> m_successes;
  std::unordered_set<int> m_successNumbers;
  // An item whose record lacks main pictures: where the record is and what it was made with.
  struct IncompleteRecord {
    int index = 0;  // in the package body
    ClaimedItem item;
    int savedPictures = 0;
    int missingPictures = 0;
    std::vector<std::filesystem::path> pictureFiles;
  };
  // Both guarded by the counters' recordMutex, with the package body they describe.
  std::map<int, IncompleteRecord> m_incomplete;                // by item number
  std::vector<DescriptionPictureCounts> m_recordDescriptions;  // by record index
  std::vector<text::Text> m_recordOfferIds;                    // by record index
  // Guards m_roundItems, m_roundsOver and the two counts below; see WaitForRoundAfter.
  mutable std::mutex m_roundMutex;
  std::condition_variable m_roundChanged;
  std::vector<RoundItem> m_roundItems;
  bool m_roundsOver = false;
  int m_roundWaiters = 0;        // workers away from the gate, waiting for a round
  int m_waitersBroughtBack = 0;  // how often BringWaitersBackLocked ran
  std::mutex m_namesMutex;       // guards m_pictureNames
  std::unordered_set<text::Text> m_pictureNames;
  std::atomic<int> m_unwrittenPictures{0};
  std::atomic<int> m_unwrittenPictureError{0};  // the errno of the first
  std::atomic<bool> m_writeFaultSaid{false};
  std::unordered_set<int> m_finishedBefore;  // fixed before the workers start
  std::atomic<bool> m_journalWhole{true};
  mutable std::mutex m_journaledMutex;  // guards m_journaledItems
  std::unordered_set<int> m_journaledItems;
};

/// The state one worker carries through its items; lives as long as the worker thread.
struct WorkerContext {
  WorkerContext(RunContext& owner, int number) : run(owner), workerNumber(number) {}

  RunContext& run;
  const int workerNumber;
  /// The number of the item claimed last, 0 before the first claim.
  int itemNumber = 0;
  api::CredentialRotation rotation;
  api::XmlDocument document;
  /// The two matchers of the description stage.
  text::RegexMatcher firstMatcher;
  text::RegexMatcher secondMatcher;
  /// The pictures fetched ahead for the current item (FetchAhead), by address in the order
  /// fetched: each is the first attempt of the stage that asks for its address next, failed or
  /// not, so fetching ahead adds no request.
  std::unordered_map<text::Text, std::deque<FetchedPicture>> fetchedAhead;

  /// Fetches the pictures of urls for the current item, in place of what was fetched ahead before.
  void FetchAhead(std::span<const text::Text> urls);
  /// The pictures of urls, by index: those fetched ahead taken first, the rest through the run
  /// (RunContext::DownloadPictures).
  std::vector<FetchedPicture> DownloadPictures(std::span<const text::Text> urls);
};

}  // namespace marrowfin::pipeline
