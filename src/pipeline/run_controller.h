#pragma once
// RunController: starts a packaging run, pauses, resumes and stops it, and keeps the save
// target the run writes to.
//
// Pause and stop act cooperatively: after Pause returns no worker claims, logs or writes
// anything until Resume; after StopRun returns nothing of that run happens any more (no log
// line, no file, no completion, no summary), its network waits have been cancelled and its
// threads joined. Pause, stop and new runs may follow each other any number of times.
//
// Thread safety: the run operations (StartRun, TogglePause, Pause, Resume, StopRun, WaitUntilIdle)
// are meant for one controlling thread (the user interface thread); while they wait they let the
// user interface process its events, so a worker handing something to that thread cannot
// deadlock them. The save target and the read-only queries may be used from any thread.
// Ownership: the item list, the services and the credential pool must outlive the controller;
// the destructor stops a run in progress.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "pipeline/continuing/run_journal.h"
#include "pipeline/inside/run_gate.h"
#include "pipeline/run_choices.h"
#include "pipeline/run_network.h"
#include "pipeline/run_outcome.h"
#include "pipeline/save_target.h"
#include "text/text.h"

namespace marrowfin::itemlist {
class ItemList;
}
namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::pipeline {

class RunContext;

/// At most this many rows per run.
inline constexpr int kMaxRunRows = 1000;

/// The number of download workers of a run.
inline constexpr int kWorkerCount = 5;

enum class StartResult {
  kStarted,
  /// The list has no rows: nothing happened.
  kEmptyList,
  /// The package path is empty: the message was shown.
  kNoPackagePath,
  /// More than kMaxRunRows rows: the message was shown.
  kTooManyRows,
  /// The save target cannot be written (no base name, a path GBK cannot carry or the picture
  /// addresses could not name, a folder that cannot be created or written, a file beside the
  /// package that is no regular file): its message was shown, nothing was downloaded.
  kUnusableSaveTarget,
  /// The import folder of the choices cannot be named by the picture addresses
  /// (CheckImportFolder): its message was shown, nothing was downloaded.
  kUnusableImportFolder,
  /// The run is to complete the package at its path (mergeWithPackage), and the file there is
  /// not a package of the kind chosen that can be read whole: its message was shown, nothing
  /// was downloaded.
  kUnmergeablePackage,
  /// The journal of the run cannot be written beside the package: its message was shown,
  /// nothing was downloaded.
  kUnusableJournal,
  /// Another run (of this or another program) is writing the same save target: its message,
  /// naming that program, was shown; nothing was touched.
  kSaveTargetBusy,
  /// A run is in progress (running or paused).
  kBusy,
};

enum class RunState { kIdle, kRunning, kPaused };

/// The counters of the current (or last) run at one moment.
struct RunSnapshot {
  int totalItems = 0;
  int claimedItems = 0;
  int finishedWorkers = 0;
  int succeededItems = 0;
  int failedItems = 0;
  /// How many items are done (succeeded or failed): exact once the run has completed, an
  /// estimate that never runs ahead of the workers before (see ItemsDone).
  int itemsDone = 0;
  /// 0 during the pass over the list, k during the k-th retry round.
  int retryRound = 0;
  /// During a retry round: the items it runs again, and how many of them are done (an estimate
  /// that never runs ahead of the workers, as itemsDone).
  int roundItems = 0;
  int roundItemsDone = 0;
  /// True while the run holds for a network outage ("网络中断，等待恢复…").
  bool networkDown = false;
  /// The bytes of the answers and pictures downloaded so far.
  std::uint64_t downloadedBytes = 0;
  /// Of the claimed items, those a worker claimed ahead and has not begun.
  int claimedAhead = 0;
};

/// The items done of counters: succeededItems + failedItems once the run has completed; every
/// item during a retry round (the items run again were done once already: a retried success moves
/// a failure to the successes); before, every claimed item except one per worker still running,
/// but never fewer than the successes.
int ItemsDone(const RunSnapshot& counters, bool completed);

class RunController {
 public:
  using NetworkFactory = std::function<std::unique_ptr<RunNetwork>()>;

  RunController(itemlist::ItemList& itemList, ui::UiServices& ui,
                const api::CredentialPool& credentials = api::GlobalCredentialPool());
  ~RunController();
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  /// The network each new run gets (MakeNetRunNetwork unless replaced; tests pass their own).
  void SetNetworkFactory(NetworkFactory factory);
  /// Sets the save target of the next run (start-up, "更改", the save-path box).
  void SetSaveTarget(const SaveTarget& target);
  /// Sets the save target of the next run to SaveTarget::FromPath(packagePath).
  void SetPackagePath(std::string_view packagePath);
  /// The save target of the next run.
  SaveTarget saveTarget() const;

  /// Checks the list and the path (showing their messages); completes a package path without
  /// any "." with ".csv" (the save target then shows it); refuses an import folder of choices
  /// that the picture addresses cannot name and a target that cannot be written, creating its
  /// missing save folder (CreateSaveFolder) and its picture folder (PrepareSaveTarget); takes the
  /// save target's lock; removes the rows without offer id and the repeats of an offer (logging
  /// how many when there are any), logs the remaining count, removes the temporary files a killed
  /// run left in the picture folder and starts the five workers. They use choices (run_choices.h
  /// says which are read live) and the whole save target as it is now, for the whole run.
  StartResult StartRun(RunChoices choices = {});
  /// The earlier run of the same items and choices that left its journal at the save target
  /// (completed with a default extension as StartRun completes it) and that a run started now
  /// with choices.journalStart kContinue would continue; nothing when there is none.
  std::optional<UnfinishedRun> FindUnfinishedRun(const RunChoices& choices) const;
  /// True when the list retries failed items of the package at the save target: the failed-items
  /// list beside it holds every offer of the list (and the list has one).
  bool ListRetriesFailedItems() const;
  /// What the last StartRun found of an earlier run's journal.
  JournalReport LastJournalReport() const;

  /// Pauses a running run, resumes a paused one; the state afterwards.
  RunState TogglePause();
  /// Holds the workers; false when no run is running.
  bool Pause();
  /// Lets held workers go on; false when no run is paused.
  bool Resume();
  /// Ends the run in progress for good (nothing when idle) and joins its workers.
  void StopRun();

  /// kIdle when no run is in progress (never started, completed or stopped).
  RunState State() const;
  /// Waits until the workers of the last run have all ended (joining them); false when timeout
  /// passed first.
  bool WaitUntilIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
  /// How the last run ended (completed false while it runs and after a stop).
  RunOutcome LastOutcome() const;
  /// The counters of the current or last run.
  RunSnapshot Counters() const;
  /// The running and parked workers of the current or last run (none when no run started): once
  /// a paused run's running workers are all parked, nothing happens until Resume or StopRun.
  GateWorkers Workers() const;

 private:
  struct Run;
  void JoinLastRun();
  // The offer ids of the list's rows that have one, in their order, each once.
  std::vector<text::Text> ListOfferIds() const;
  // The head of the journal of a run of the list's items with choices.
  JournalHead HeadOf(const RunChoices& choices) const;
  // Takes over the entries of a journal continued and logs what became of the earlier journal.
  void LogJournalStart(OpenedJournal& journal, RunContext& context);

  itemlist::ItemList& m_itemList;
  ui::UiServices& m_ui;
  const api::CredentialPool& m_credentials;
  NetworkFactory m_networkFactory;

  mutable std::mutex m_targetMutex;  // guards m_target
  SaveTarget m_target;

  mutable std::mutex m_runMutex;  // guards m_run (the pointer, not the run) and m_journalReport
  std::shared_ptr<Run> m_run;
  JournalReport m_journalReport;
};

}  // namespace marrowfin::pipeline
