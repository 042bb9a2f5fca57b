#include "pipeline/run_controller.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "itemlist/item_list.h"
#include "itemlist/list_file.h"
#include "package/package_format.h"
#include "package/package_reader.h"
#include "pipeline/failed_items.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/save_target_check.h"
#include "pipeline/save_target_lock.h"
#include "pipeline/stages/download_worker.h"
#include "text/atomic_file.h"
#include "text/gbk.h"
#include "text/ini_file.h"
#include "text/system_error_text.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {

// One run: its shared state and its five threads. Shared with the threads, which count
// themselves out when they end.
struct RunController::Run {
  Run(RunContext::Services services, std::unique_ptr<RunNetwork> network,
      std::unique_ptr<SaveTargetLock> targetLock)
      : context(std::move(services), std::move(network)), lock(std::move(targetLock)) {}

  RunContext context;
  // Held until the last worker ends: no other run writes the target meanwhile.
  std::unique_ptr<SaveTargetLock> lock;
  std::vector<std::thread> workerThreads;
  std::mutex aliveMutex;  // guards alive
  std::condition_variable aliveChanged;
  int alive = 0;
};

RunController::RunController(itemlist::ItemList& itemList, ui::UiServices& ui,
                             const api::CredentialPool& credentials)
    : m_itemList(itemList),
      m_ui(ui),
      m_credentials(credentials),
      m_networkFactory(MakeNetRunNetwork) {}

RunController::~RunController() {
  StopRun();
  JoinLastRun();
}

void RunController::SetNetworkFactory(NetworkFactory factory) {
  m_networkFactory = std::move(factory);
}

void RunController::SetSaveTarget(const SaveTarget& target) {
  std::lock_guard lock(m_targetMutex);
  m_target = target;
}

void RunController::SetPackagePath(std::string_view packagePath) {
  SetSaveTarget(SaveTarget::FromPath(packagePath));
}

SaveTarget RunController::saveTarget() const {
  std::lock_guard lock(m_targetMutex);
  return m_target;
}

StartResult RunController::StartRun(RunChoices choices) {
  if (State() != RunState::kIdle) return StartResult::kBusy;
  if (m_itemList.RowCount() == 0) return StartResult::kEmptyList;
  SaveTarget target = saveTarget();
  if (target.packagePath.empty()) {
    m_ui.ShowMessage(GBK("请检查保存的文件名是否正确！"), GBK("提示"));
    return StartResult::kNoPackagePath;
  }
  if (m_itemList.RowCount() > kMaxRunRows) {
    m_ui.ShowMessage(GBK("每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！"),
                     GBK("提示"));
    return StartResult::kTooManyRows;
  }
  // The target is checked before anything is downloaded: a bad one would otherwise show only at
  // the end of the run. A name without any "." is completed as "更改" completes it.
  if (const SaveTarget completed = target.WithDefaultExtension(); completed != target) {
    target = completed;
    SetSaveTarget(target);
  }
  // Checked before the target makes its picture folder: a refused run leaves nothing behind.
  if (CheckImportFolder(choices.importFolder).fault != ImportFolderFault::kNone) {
    m_ui.ShowMessage(ImportFolderFaultMessage(choices.importFolder), GBK("提示"));
    return StartResult::kUnusableImportFolder;
  }
  // A folder typed into the save path that does not exist yet is made, as "更改" could not have
  // chosen it; only a folder that cannot be made refuses the run, saying why.
  if (const std::error_code error = CreateSaveFolder(target, choices.importFolder)) {
    m_ui.ShowMessage(SaveFolderFaultMessage(target, error), GBK("提示"));
    return StartResult::kUnusableSaveTarget;
  }
  if (const SaveTargetFault fault = PrepareSaveTarget(target, choices.importFolder);
      fault != SaveTargetFault::kNone) {
    m_ui.ShowMessage(SaveTargetFaultMessage(fault, target), GBK("提示"));
    return StartResult::kUnusableSaveTarget;
  }
  // The previous run's threads may still be handing over its summary, and they hold its target
  // until the last of them has ended.
  JoinLastRun();
  // Taken before anything of the target is read or touched: the package to merge into, the
  // journal, the temporary files of a killed run.
  SaveTargetLock::Attempt locking = SaveTargetLock::TryLock(target);
  if (locking.lock == nullptr) {
    const bool busy = locking.error == 0;
    m_ui.ShowMessage(busy ? SaveTargetBusyMessage(target, locking.holder)
                          : GBK("无法在数据包旁建立锁文件（") +
                                text::SystemErrorText(locking.error) + GBK("）：") +
                                LockPath(target),
                     GBK("提示"));
    return busy ? StartResult::kSaveTargetBusy : StartResult::kUnusableSaveTarget;
  }
  if (choices.mergeWithPackage) {
    // Read now as at the end: a package that cannot be completed is said before the downloads.
    package::PackageBody earlier(PackageFolder(target));
    std::vector<text::Text> earlierOfferIds;
    const package::PackageReadResult read =
        package::FormatOf(choices.packageKind.Now())
            .readPackage(text::GbkToPath(target.packagePath), earlier, earlierOfferIds);
    if (!read && read.status != package::PackageReadStatus::kNoFile) {
      m_ui.ShowMessage(GBK("已有的数据包无法读取，不能合并（") + text::Text(read.problem) +
                           GBK("）：") + target.packagePath,
                       GBK("提示"));
      return StartResult::kUnmergeablePackage;
    }
  }
  int remaining = m_itemList.RemoveRowsWithoutId();
  // Each offer gets one record: a repeat would only download it again and write it twice.
  if (const int repeats = m_itemList.RemoveRepeatedOffers(); repeats > 0) {
    remaining -= repeats;
    m_ui.AppendLogLine(text::LogLine(GBK("  去除重复宝贝【跳过重复的宝贝") +
                                     std::to_string(repeats) + GBK("  个，每个宝贝只生成一次】")));
  }
  m_ui.AppendLogLine(text::LogLine(GBK("  去除空ID宝贝【实际宝贝数量为") +
                                   std::to_string(remaining) + GBK("  个宝贝】")));
  m_itemList.UpdateCountLabel();

  OpenedJournal journal =
      OpenRunJournal(text::GbkToPath(JournalPath(target)), choices.journalStart, HeadOf(choices));
  {
    std::lock_guard lock(m_runMutex);
    m_journalReport = journal.report;
  }
  if (journal.writer == nullptr) {
    m_ui.ShowMessage(GBK("无法在数据包旁写入进度文件：") + JournalPath(target), GBK("提示"));
    return StartResult::kUnusableJournal;
  }

  RunContext::Services services;
  services.itemList = &m_itemList;
  services.ui = &m_ui;
  services.credentials = &m_credentials;
  services.choices = std::move(choices);
  services.saveTarget = target;
  services.journal = std::move(journal.writer);
  auto run =
      std::make_shared<Run>(std::move(services), m_networkFactory(), std::move(locking.lock));
  run->context.counters().totalItems.store(remaining);
  LogJournalStart(journal, run->context);

  // Pictures are written beside their names and renamed: a run killed meanwhile leaves
  // temporary files behind in the picture folder (PrepareSaveTarget has made it).
  text::RemoveStaleTempFiles(text::GbkToPath(target.pictureFolder), {},
                             text::FolderScope::kWithSubfolders);
  // And those of the package and the failed-items list: otherwise only a later write of the same
  // file would find them.
  for (const text::Text& file : {target.packagePath, FailedListPath(target)}) {
    const std::filesystem::path path = text::GbkToPath(file);
    text::RemoveStaleTempFiles(path.parent_path().empty() ? "." : path.parent_path(),
                               path.filename().string());
  }

  {
    std::lock_guard lock(m_runMutex);
    m_run = run;
  }
  run->alive = kWorkerCount;
  run->workerThreads.reserve(kWorkerCount);
  for (int workerNumber = 1; workerNumber <= kWorkerCount; ++workerNumber) {
    // Counted before its thread starts, so that a pause right after the start waits for it.
    run->context.gate().WorkerStarted();
    run->workerThreads.emplace_back([run, workerNumber] {
      RunWorker(run->context, workerNumber);
      run->context.gate().WorkerEnded();
      std::lock_guard lock(run->aliveMutex);
      if (--run->alive != 0) return;
      // Before the run counts as idle: a program that ends then leaves no download behind.
      run->context.pictureStore().RemoveFiles();
      run->lock.reset();
      run->aliveChanged.notify_all();
    });
  }
  return StartResult::kStarted;
}

void RunController::LogJournalStart(OpenedJournal& journal, RunContext& context) {
  JournalReport& report = journal.report;
  const auto logLine = [this](const text::Text& line) { m_ui.AppendLogLine(text::LogLine(line)); };
  switch (report.found) {
    case JournalReport::Found::kNone:
    case JournalReport::Found::kDiscarded:
      break;
    case JournalReport::Found::kSetAside:
      logLine((report.sameRun ? GBK(" 上次未完成的任务记录已另存为：")
               : report.readable ? GBK(" 上次未完成的任务宝贝或选项不同，其记录已另存为：")
                                 : GBK(" 上次未完成的任务记录已损坏，无法继续，已另存为：")) +
              report.asidePath);
      break;
    case JournalReport::Found::kContinued: {
      report.finishedItems = context.TakeOverJournal(journal.entries, journal.itemNumbers);
      report.redoneItems = FinishedItems(journal.itemNumbers) - report.finishedItems;
      text::Text line = GBK(" 继续上次的任务：已完成 ") + std::to_string(report.finishedItems) +
                        "/" + std::to_string(report.totalItems) + GBK(" 个宝贝");
      if (report.redoneItems > 0)
        line += GBK("，") + std::to_string(report.redoneItems) +
                GBK(" 个宝贝的图片文件已不在，重新下载");
      logLine(line);
      std::lock_guard lock(m_runMutex);
      m_journalReport = report;
      break;
    }
  }
}

std::vector<text::Text> RunController::ListOfferIds() const {
  // Each offer once, as the run will have them: the journal of a run is found again before the
  // run has removed the repeats.
  std::vector<text::Text> offerIds;
  std::set<text::Text> seen;
  for (const itemlist::ItemRow& row : m_itemList.Rows()) {
    if (!row.offerId.empty() && seen.insert(row.offerId).second) offerIds.push_back(row.offerId);
  }
  return offerIds;
}

JournalHead RunController::HeadOf(const RunChoices& choices) const {
  return {JournalChoices(choices, m_ui.DownloadDescriptionPicturesChecked(),
                         m_ui.TaobaoSpaceOnlyChecked()),
          ListOfferIds()};
}

std::optional<UnfinishedRun> RunController::FindUnfinishedRun(const RunChoices& choices) const {
  const SaveTarget target = saveTarget().WithDefaultExtension();
  if (target.baseName.empty()) return std::nullopt;
  const std::optional<JournalContents> journal = ReadJournal(text::GbkToPath(JournalPath(target)));
  const JournalHead head = HeadOf(choices);
  if (!journal || !JournalOfRun(*journal, head)) return std::nullopt;
  return UnfinishedRun{FinishedItems(ItemNumbersIn(*journal, head.offerIds)),
                       static_cast<int>(head.offerIds.size())};
}

bool RunController::ListRetriesFailedItems() const {
  const std::vector<text::Text> offerIds = ListOfferIds();
  if (offerIds.empty()) return false;
  const SaveTarget target = saveTarget().WithDefaultExtension();
  // A failed list holds at most a run's rows; a larger file is no failed list of ours.
  constexpr std::size_t kLargestFailedList = 4 * 1024 * 1024;
  const text::BoundedRead read =
      text::ReadRegularFile(text::GbkToPath(FailedListPath(target)), kLargestFailedList);
  if (read.status != text::BoundedReadStatus::kRead) return false;
  std::set<text::Text> failed;
  for (const itemlist::ItemRow& row : itemlist::ParseListFile(read.content))
    failed.insert(row.offerId);
  return std::all_of(offerIds.begin(), offerIds.end(),
                     [&](const text::Text& offerId) { return failed.contains(offerId); });
}

JournalReport RunController::LastJournalReport() const {
  std::lock_guard lock(m_runMutex);
  return m_journalReport;
}

RunState RunController::TogglePause() {
  if (State() == RunState::kPaused)
    Resume();
  else
    Pause();
  return State();
}

bool RunController::Pause() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(m_runMutex);
    run = m_run;
  }
  return run != nullptr && run->context.gate().Pause();
}

bool RunController::Resume() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(m_runMutex);
    run = m_run;
  }
  return run != nullptr && run->context.gate().Resume();
}

void RunController::StopRun() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(m_runMutex);
    run = m_run;
  }
  if (run == nullptr) return;
  const bool active = State() != RunState::kIdle;
  run->context.gate().Stop();  // nothing when the run had completed or stopped already
  JoinLastRun();
  // Said by the controller, after the run's last word: what the stop leaves behind. A stop that
  // came while the package was being written let the write finish; a run that an outage or a
  // write fault ended has said it.
  const RunOutcome outcome = run->context.Outcome();
  if (!active || outcome.completed || outcome.outageEnded || !outcome.unwritableFile.empty())
    return;
  m_ui.AppendLogLine(text::LogLine(" " + run->context.StoppedText()));
  run->context.SyncJournal();
  if (run->context.JournalWhole())
    m_ui.AppendLogLine(text::LogLine(run->context.JournalKeptLine()));
}

RunState RunController::State() const {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(m_runMutex);
    run = m_run;
  }
  if (run == nullptr) return RunState::kIdle;
  const RunGate& gate = run->context.gate();
  if (gate.stopped() || gate.closed()) return RunState::kIdle;
  return gate.paused() ? RunState::kPaused : RunState::kRunning;
}

GateWorkers RunController::Workers() const {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(m_runMutex);
    run = m_run;
  }
  return run == nullptr ? GateWorkers{} : run->context.gate().Workers();
}

bool RunController::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(m_runMutex);
    run = m_run;
  }
  if (run == nullptr) return true;
  const bool bounded = timeout != std::chrono::milliseconds::max();
  const auto deadline = bounded ? std::chrono::steady_clock::now() + timeout
                                : std::chrono::steady_clock::time_point::max();
  std::unique_lock lock(run->aliveMutex);
  while (run->alive != 0) {
    if (run->aliveChanged.wait_for(lock, std::chrono::milliseconds(5),
                                   [&] { return run->alive == 0; }))
      break;
    if (bounded && std::chrono::steady_clock::now() >= deadline) return false;
    // A worker may be waiting for the user interface thread (the summary), which may be this one.
    lock.unlock();
    m_ui.ProcessPendingEvents();
    lock.lock();
  }
  lock.unlock();
  for (std::thread& thread : run->workerThreads)
    if (thread.joinable()) thread.join();
  return true;
}

void RunController::JoinLastRun() { WaitUntilIdle(); }

RunOutcome RunController::LastOutcome() const {
  std::lock_guard lock(m_runMutex);
  return m_run == nullptr ? RunOutcome{} : m_run->context.Outcome();
}

RunSnapshot RunController::Counters() const {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(m_runMutex);
    run = m_run;
  }
  RunSnapshot snapshot;
  if (run == nullptr) return snapshot;
  // Read before the counters: the completing worker sets failedItems before it marks the run
  // completed, so a completed run's counters are read whole.
  const bool completed = run->context.Outcome().completed;
  RunCounters& counters = run->context.counters();
  snapshot.totalItems = counters.totalItems.load();
  snapshot.claimedItems = counters.claimedItems.load();
  // After the claims: a worker counts an item ahead before it claims it.
  snapshot.claimedAhead = counters.claimedAhead.load();
  // Before the round: a new round is counted before its finish count starts again from 0.
  snapshot.finishedWorkers = counters.finishedWorkers.load();
  snapshot.retryRound = counters.round.load();
  snapshot.succeededItems = counters.succeededItems.load();
  snapshot.failedItems = counters.failedItems.load();
  snapshot.networkDown = run->context.outageWatch().Holding();
  snapshot.downloadedBytes = counters.downloadedBytes.load();
  snapshot.itemsDone = ItemsDone(snapshot, completed);
  if (snapshot.retryRound > 0) {
    snapshot.roundItems = counters.roundSize.load();
    const int claimed = std::min(counters.roundClaims.load(), snapshot.roundItems);
    const int ahead = counters.claimedAhead.load();  // after the claims, as above
    snapshot.roundItemsDone =
        completed ? snapshot.roundItems
                  : std::max(claimed - (kWorkerCount - snapshot.finishedWorkers) - ahead, 0);
  }
  return snapshot;
}

int ItemsDone(const RunSnapshot& counters, bool completed) {
  if (completed) return counters.succeededItems + counters.failedItems;
  // Retry rounds come after every item has been done once.
  if (counters.retryRound > 0) return counters.totalItems;
  // Failures are known only at completion, so while the run goes on an item counts as done once
  // its worker has moved past it: each worker still running may hold one unfinished item, and one
  // more claimed ahead.
  const int claimed = std::min(counters.claimedItems, counters.totalItems);
  const int busyWorkers = kWorkerCount - counters.finishedWorkers;
  return std::max(claimed - busyWorkers - counters.claimedAhead, counters.succeededItems);
}

}  // namespace marrowfin::pipeline
