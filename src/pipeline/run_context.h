#pragma once
// The shared state of one packaging run and the per-worker state its stages work with.
//
// A RunContext is made by the run controller for each run and shared by the five workers of
// that run (and nobody else), so a new run never meets the threads or values of an old one.
// A WorkerContext belongs to one worker thread for the life of that thread.
//
// Thread safety: RunCounters' integers are atomics; packageBody and the success count are
// changed together under recordMutex. Everything a worker does that can be observed goes
// through the run's gate (Log, Act), which is what makes pause and stop exact. The network and
// the services may be used from any worker thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/credentials.h"
#include "api/xml_document.h"
#include "pipeline/item_outcome.h"
#include "pipeline/package_body.h"
#include "pipeline/package_format.h"
#include "pipeline/run_choices.h"
#include "pipeline/run_gate.h"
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

/// The number of download workers of a run.
inline constexpr int kWorkerCount = 5;

/// What one open-API request brought back.
struct PageAnswer {
  /// An empty answer: the request got no answer at all.
  PageAnswer() = default;
  /// The body of an answer that arrived (it may be empty).
  PageAnswer(text::Bytes body) : answered(true), bytes(std::move(body)) {}

  /// False when the request failed, timed out or was cancelled before an answer arrived.
  bool answered = false;
  text::Bytes bytes;
};

/// What a run asks of the network. Cancel makes every wait in progress and every later call
/// return at once with nothing.
class RunNetwork {
 public:
  virtual ~RunNetwork() = default;
  /// One GET of an open-API address; no answer on failure, time-out or cancellation.
  virtual PageAnswer FetchPage(std::string_view url) = 0;
  /// One GET of a picture address; empty bytes on failure or cancellation.
  virtual text::Bytes DownloadBytes(std::string_view url) = 0;
  /// Ends every network wait of the run, now and later.
  virtual void Cancel() = 0;
};

/// The counters of the current run.
struct RunCounters {
  std::atomic<int> totalItems{0};
  std::atomic<int> claimedItems{0};
  std::atomic<int> finishedWorkers{0};
  std::atomic<int> succeededItems{0};
  std::atomic<int> failedItems{0};
  std::mutex recordMutex;  // guards packageBody together with the succeededItems increments
  PackageBody packageBody;
};

/// How a completed run ended, as the completion step saw it.
struct RunOutcome {
  bool completed = false;  // the completion step ran (false after a stop)
  bool packageWritten = false;
  int totalItems = 0;
  int succeededItems = 0;
  int failedItems = 0;
  /// Every failed item with its reason, in the order the workers finished them (failedItems of
  /// them once the run has completed).
  std::vector<ItemFailure> failures;
};

class RunContext {
 public:
  struct Services {
    itemlist::ItemList* itemList = nullptr;
    ui::UiServices* ui = nullptr;
    const api::CredentialPool* credentials = nullptr;
    /// The user's choices for the run (see run_choices.h for which are read live).
    RunChoices choices;
    /// The save target when the run started: its picture folder holds every picture of the run.
    SaveTarget saveTarget;
    /// The package path as it is now (the save-path box), read at completion; saveTarget's
    /// packagePath when not set.
    std::function<text::Text()> packagePath;
  };

  RunContext(Services services, std::unique_ptr<RunNetwork> network);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  RunCounters& counters() { return m_counters; }
  RunGate& gate() { return m_gate; }
  RunNetwork& network() { return *m_network; }
  itemlist::ItemList& itemList() { return *m_services.itemList; }
  ui::UiServices& ui() { return *m_services.ui; }
  const api::CredentialPool& credentials() const { return *m_services.credentials; }
  /// The format of the package kind chosen now.
  const PackageFormat& Format() const;
  /// The failure mode of description pictures chosen now (settings numbering).
  int FailedPictureMode() const { return m_services.choices.failedPictureMode.Now(); }
  /// The price rule of the run, fixed when it started.
  const PriceRule& priceRule() const { return m_services.choices.priceRule; }
  /// The title rules of the run, fixed when it started.
  const TitleRules& titleRules() const { return m_services.choices.titleRules; }
  /// The folder of the run's picture files, fixed when the run started.
  const text::Text& PictureFolder() const { return m_services.saveTarget.pictureFolder; }
  /// The package path as it is now.
  text::Text PackagePath() const;

  /// Appends the date-time text, message and "\r\n" to the activity log as one action; false
  /// (nothing logged) when the run was stopped.
  bool Log(std::string_view message);
  /// Runs effect as one action; false (effect not run) when the run was stopped.
  bool Act(const std::function<void()>& effect);

  /// Takes name for one picture file of this run; false when it is taken already.
  bool ClaimPictureName(const text::Text& name);

  /// Notes a failed item for the run's outcome.
  void AddFailure(ItemFailure failure);
  /// The failed items noted so far, in the order they were noted.
  std::vector<ItemFailure> Failures() const;

  /// Set once by the completing worker.
  void SetOutcome(const RunOutcome& outcome);
  RunOutcome Outcome() const;

 private:
  Services m_services;
  std::unique_ptr<RunNetwork> m_network;
  RunCounters m_counters;
  RunGate m_gate;
  mutable std::mutex m_outcomeMutex;  // guards m_outcome and m_failures
  RunOutcome m_outcome;
  std::vector<ItemFailure> m_failures;
  std::mutex m_namesMutex;  // guards m_pictureNames
  std::unordered_set<text::Text> m_pictureNames;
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
};

}  // namespace marrowfin::pipeline
