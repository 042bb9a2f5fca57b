#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "net/download_batch.h"
#include "pipeline/failed_items.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/pictures/replaced_pictures.h"
#include "settings/settings.h"
#include "text/atomic_file.h"
#include "text/gbk.h"
#include "text/system_error_text.h"
#include "text/text.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

// Holds a run's picture downloads back while it is paused, and refuses them once it is stopped.
class GateHold final : public net::TransferHold {
 public:
  explicit GateHold(RunGate& gate) : m_gate(gate) {}
  bool Held() override { return m_gate.paused() || m_gate.stopped(); }
  bool WaitUntilReleased() override { return m_gate.WaitWhilePaused(); }

 private:
  RunGate& m_gate;
};

// The run's network as its stages see it: a download that the network layer refused for its
// size or its address fails as any other does, and a line of the log says why, since nothing
// else would tell the user that the picture (or answer) exists but was not taken.
class ReportingNetwork final : public RunNetwork {
 public:
  ReportingNetwork(std::unique_ptr<RunNetwork> network, RunContext& run)
      : m_network(std::move(network)), m_run(run) {}

  PageAnswer FetchPage(std::string_view url) override {
    for (;;) {
      const auto began = std::chrono::steady_clock::now();
      PageAnswer answer = m_network->FetchPage(url);
      const OutageWatch::Verdict verdict = m_run.outageWatch().Ended(answer.status, began);
      if (verdict == OutageWatch::Verdict::kAgain) continue;
      if (verdict != OutageWatch::Verdict::kFailure)
        return PageAnswer(net::TransferStatus::kCancelled);
      if (answer.status == net::TransferStatus::kTooLarge)
        m_run.Log(GBK("  宝贝数据超过") + LimitText() + GBK("，未下载"));
      Count(answer.bytes.size());
      return answer;
    }
  }
  // The run's pictures all go through DownloadBatch, which holds through outages and reports;
  // a single download is passed on as it is.
  net::TransferResult DownloadBytes(std::string_view url) override {
    return m_network->DownloadBytes(url);
  }
  std::vector<net::TransferResult> DownloadBatch(std::span<const text::Text> urls,
                                                 std::span<const std::filesystem::path> files,
                                                 int maxInFlight,
                                                 net::TransferHold& hold) override {
    std::vector<net::TransferResult> results(
        urls.size(), net::TransferResult{{}, net::TransferStatus::kCancelled});
    // The addresses still to download (first all), by index.
    std::vector<std::size_t> pending(urls.size());
    for (std::size_t index = 0; index < pending.size(); ++index) pending[index] = index;
    while (!pending.empty()) {
      std::vector<text::Text> addresses;
      std::vector<std::filesystem::path> pendingFiles;
      for (const std::size_t index : pending) {
        addresses.push_back(urls[index]);
        pendingFiles.push_back(files[index]);
      }
      const auto began = std::chrono::steady_clock::now();
      std::vector<net::TransferResult> ended =
          m_network->DownloadBatch(addresses, pendingFiles, maxInFlight, hold);
      std::vector<std::size_t> unreachable;
      bool answered = false;
      for (std::size_t slot = 0; slot < ended.size() && slot < pending.size(); ++slot) {
        if (ended[slot].status == net::TransferStatus::kUnreachable)
          unreachable.push_back(pending[slot]);
        else
          answered = answered || ended[slot].status != net::TransferStatus::kCancelled;
        results[pending[slot]] = std::move(ended[slot]);
      }
      // A batch with answers met a host that is away, not an outage: what did not come fails as
      // it is.
      if (answered) m_run.outageWatch().Ended(net::TransferStatus::kCompleted, began);
      if (unreachable.empty() || answered) break;
      const OutageWatch::Verdict verdict =
          m_run.outageWatch().Ended(net::TransferStatus::kUnreachable, began);
      if (verdict == OutageWatch::Verdict::kFailure) break;
      if (verdict != OutageWatch::Verdict::kAgain) {
        for (const std::size_t index : unreachable)
          results[index] = {{}, net::TransferStatus::kCancelled};
        break;
      }
      pending = std::move(unreachable);
    }
    // In the order of the addresses, once the batch is over.
    for (std::size_t index = 0; index < results.size(); ++index) {
      Report(results[index].status, urls[index]);
      Count(results[index].size);
    }
    return results;
  }
  void Cancel() override { m_network->Cancel(); }

 private:
  static text::Text LimitText() {
    return std::to_string(net::kMaxBodyBytes / (1024 * 1024)) + "MB";
  }
  void Count(std::size_t bytes) { m_run.counters().downloadedBytes.fetch_add(bytes); }
  // One line for a picture refused for its size or its address; nothing otherwise.
  void Report(net::TransferStatus status, std::string_view url) {
    if (status == net::TransferStatus::kTooLarge)
      m_run.Log(GBK("  图片超过") + LimitText() + GBK("，未下载：") + text::Text(url));
    else if (status == net::TransferStatus::kRefusedAddress)
      m_run.Log(GBK("  图片地址指向本机或内网，未下载：") + text::Text(url));
  }

  std::unique_ptr<RunNetwork> m_network;
  RunContext& m_run;
};

}  // namespace

std::filesystem::path PackageFolder(const SaveTarget& target) {
  const std::filesystem::path package = text::GbkToPath(target.packagePath);
  return package.has_parent_path() ? package.parent_path() : ".";
}

RunContext::RunContext(Services services, std::unique_ptr<RunNetwork> network)
    : m_services(std::move(services)),
      m_network(std::make_unique<ReportingNetwork>(std::move(network), *this)),
      // The records go beside the package, where the room for the package is.
      m_counters(PackageFolder(m_services.saveTarget)),
      m_gate([ui = m_services.ui] { ui->ProcessPendingEvents(); },
             [this] {
               m_network->Cancel();
               // Workers waiting for the next round or for the marketplace end too.
               m_outageWatch.Wake();
               m_pictureStore.Wake();
               std::lock_guard lock(m_roundMutex);
               m_roundChanged.notify_all();
             }),
      m_outageWatch(m_services.choices.outage, m_gate,
                    {[this] { Log(GBK(" 网络中断，等待恢复…")); },
                     [this] { Log(GBK(" 网络已恢复，继续下载")); }, [this] { EndForOutage(); }}),
      m_pictureStore(text::GbkToPath(m_services.saveTarget.pictureFolder),
                     m_services.choices.fetchEachPictureOnce) {}

const package::PackageFormat& RunContext::Format() const {
  return package::FormatOf(m_services.choices.packageKind.Now());
}

int RunContext::PictureConcurrency() const {
  return std::clamp(m_services.choices.pictureConcurrency, settings::kMinPictureConcurrency,
                    settings::kMaxPictureConcurrency);
}

std::vector<FetchedPicture> RunContext::DownloadPictures(std::span<const text::Text> urls) {
  if (urls.empty()) return {};
  std::vector<FetchedPicture> pictures = m_pictureStore.Fetch(
      urls,
      [this](std::span<const text::Text> addresses, std::span<const std::filesystem::path> files) {
        GateHold hold(m_gate);
        return m_network->DownloadBatch(addresses, files, PictureConcurrency(), hold);
      },
      [this] { return m_gate.stopped(); },
      // Waiting for another worker's download, the worker cannot park: the other's transfer may
      // itself be held back by the pause.
      [this](bool waiting) { waiting ? m_gate.WorkerAway() : m_gate.WorkersBack(1); });
  // Bytes that came but found no room are our loss, not the marketplace's.
  for (const FetchedPicture& picture : pictures) {
    if (picture.status == net::TransferStatus::kNotWritten &&
        !Act([&] { NoteUnwrittenPicture(picture.writeError); }))
      break;
  }
  return pictures;
}

void WorkerContext::FetchAhead(std::span<const text::Text> urls) {
  fetchedAhead.clear();
  std::vector<FetchedPicture> pictures = run.DownloadPictures(urls);
  for (std::size_t index = 0; index < pictures.size(); ++index)
    fetchedAhead[urls[index]].push_back(std::move(pictures[index]));
}

std::vector<FetchedPicture> WorkerContext::DownloadPictures(std::span<const text::Text> urls) {
  std::vector<FetchedPicture> pictures(urls.size());
  std::vector<std::size_t> rest;
  std::vector<text::Text> restUrls;
  for (std::size_t index = 0; index < urls.size(); ++index) {
    const auto ahead = fetchedAhead.find(urls[index]);
    if (ahead == fetchedAhead.end() || ahead->second.empty()) {
      rest.push_back(index);
      restUrls.push_back(urls[index]);
      continue;
    }
    pictures[index] = std::move(ahead->second.front());
    ahead->second.pop_front();
  }
  std::vector<FetchedPicture> fetched = run.DownloadPictures(restUrls);
  for (std::size_t at = 0; at < rest.size() && at < fetched.size(); ++at)
    pictures[rest[at]] = std::move(fetched[at]);
  return pictures;
}

text::Text RunContext::FailedListPath() const {
  return pipeline::FailedListPath(m_services.saveTarget);
}

int RunContext::RetryRounds() const {
  return std::clamp(m_services.choices.retryRounds, 0, settings::kMaxRetryRounds);
}

void RunContext::EndForOutage() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(m_services.choices.outage.maxOutage).count();
  const Text limit = seconds % 60 == 0 ? std::to_string(seconds / 60) + GBK(" 分钟")
                                       : std::to_string(seconds) + GBK(" 秒");
  Log(GBK(" 网络中断超过") + limit + GBK("，") + StoppedText());
  SyncJournal();
  if (JournalWhole()) Log(JournalKeptLine());
  {
    std::lock_guard lock(m_outcomeMutex);
    m_outcome.outageEnded = true;
  }
  m_gate.StopFromWorker();
}

void RunContext::EndForWriteFault(const Text& file, int error) {
  if (!m_writeFaultSaid.exchange(true)) {
    // Inside the worker's action already: the lines go straight to the log.
    ui::UiServices& ui = *m_services.ui;
    ui.AppendLogLine(text::LogLine(GBK(" 无法写入 ") + file + GBK("（") +
                                   text::SystemErrorText(error) + GBK("），") + StoppedText()));
    SyncJournal();
    if (JournalWhole()) ui.AppendLogLine(text::LogLine(JournalKeptLine()));
    std::lock_guard lock(m_outcomeMutex);
    m_outcome.unwritableFile = file;
    m_outcome.writeError = error;
  }
  m_gate.StopFromWorker();
}

Text RunContext::StoppedText() const {
  return GBK("已停止：没有写数据包，已下载的图片文件留在 ") + PictureFolder();
}

Text RunContext::JournalKeptLine() const {
  return GBK(" 进度已保存（已完成 ") + std::to_string(JournaledItems()) + "/" +
         std::to_string(m_counters.totalItems.load()) +
         GBK(" 个宝贝），再次生成同一数据包时可以继续");
}

bool RunContext::Log(std::string_view message) {
  GateAction action(m_gate);
  if (!action.ok()) return false;
  // The time is taken inside the action, so a line held by a pause shows when it was written.
  m_services.ui->AppendLogLine(text::LogLine(message));
  return true;
}

bool RunContext::Act(const std::function<void()>& effect) {
  GateAction action(m_gate);
  if (!action.ok()) return false;
  effect();
  return true;
}

bool RunContext::ClaimPictureName(const text::Text& name) {
  std::lock_guard lock(m_namesMutex);
  return m_pictureNames.insert(name).second;
}

bool RunContext::WritePicture(const std::filesystem::path& file, const FetchedPicture& picture) {
  const text::WriteOutcome written = SavePictureAs(picture, file);
  if (written) return true;
  NoteUnwrittenPicture(written.error);
  return false;
}

void RunContext::NoteUnwrittenPicture(int error) {
  if (text::IsDiskFull(error)) return EndForWriteFault(PictureFolder(), error);
  m_unwrittenPictures.fetch_add(1);
  int none = 0;
  m_unwrittenPictureError.compare_exchange_strong(none, error);
}

void RunContext::AddFailure(ItemFailure failure) {
  {
    std::lock_guard lock(m_outcomeMutex);
    if (m_successNumbers.contains(failure.itemNumber)) return;
    m_failures.push_back(failure);
  }
  JournalEntry entry;
  entry.itemNumber = failure.itemNumber;
  entry.item = std::move(failure.item);
  entry.reason = failure.reason;
  // An action: after a stop nothing is written, and the item is done again when the run goes on.
  Act([&] {
    if (!WriteJournal(entry)) m_services.ui->AppendLogLine(text::LogLine(JournalFaultLine()));
  });
}

std::vector<ItemFailure> RunContext::Failures() const {
  std::lock_guard lock(m_outcomeMutex);
  return m_failures;
}

void RunContext::AddSuccess(int itemNumber, ClaimedItem item) {
  std::lock_guard lock(m_outcomeMutex);
  if (m_successNumbers.insert(itemNumber).second) m_successes.push_back(std::move(item));
}

std::vector<ClaimedItem> RunContext::Successes() const {
  std::lock_guard lock(m_outcomeMutex);
  return m_successes;
}

RecordPlacement RunContext::StoreRecord(int itemNumber, const ClaimedItem& item,
                                        std::string_view record, RecordPictures pictures) {
  // The entry is made before the placement takes the files; its sizes are those of now.
  JournalEntry entry;
  entry.itemNumber = itemNumber;
  entry.item = item;
  entry.succeeded = true;
  entry.record = Text(record);
  entry.missingMainPictures = pictures.missingMainPictures;
  entry.description = pictures.description;
  const std::filesystem::path folder = text::GbkToPath(PictureFolder());
  entry.mainPictures = JournalFiles(pictures.mainFiles, folder);
  entry.descriptionPictures = JournalFiles(pictures.descriptionFiles, folder);
  std::lock_guard lock(m_counters.recordMutex);
  const RecordPlacement placement = PlaceRecordLocked(itemNumber, item, record, pictures);
  if (placement == RecordPlacement::kNotStored) {
    // The package could not be made of this run's records: our fault, not the item's. The item
    // is not written down, so a continued run does it again.
    const package::PackageBody& body = m_counters.packageBody;
    EndForWriteFault(text::PathToGbk(body.spoolFolder()), body.error());
    return placement;
  }
  // Under the lock, so that the journal holds the records in the order of the package body.
  const bool stored =
      placement == RecordPlacement::kAppended || placement == RecordPlacement::kReplaced;
  // Inside the worker's action already: the line goes straight to the log.
  if (stored && !WriteJournal(entry))
    m_services.ui->AppendLogLine(text::LogLine(JournalFaultLine()));
  return placement;
}

RecordPlacement RunContext::PlaceRecordLocked(int itemNumber, const ClaimedItem& item,
                                              std::string_view record, RecordPictures& pictures) {
  const auto removeFiles = [this](const std::vector<std::filesystem::path>& files) {
    const std::filesystem::path folder = text::GbkToPath(PictureFolder());
    for (const std::filesystem::path& file : files) RemoveFileInside(folder, file);
  };
  const int savedPictures = static_cast<int>(pictures.mainFiles.size());
  const int missingPictures = pictures.missingMainPictures;
  package::PackageBody& body = m_counters.packageBody;
  const auto earlier = m_incomplete.find(itemNumber);
  if (earlier == m_incomplete.end()) {
    if (!body.Append(record)) return RecordPlacement::kNotStored;
    m_counters.succeededItems.fetch_add(1);
    m_recordDescriptions.push_back(pictures.description);
    m_recordOfferIds.push_back(item.offerId);
    if (missingPictures > 0) {
      m_incomplete[itemNumber] = {body.RecordCount() - 1, item, savedPictures, missingPictures,
                                  std::move(pictures.mainFiles)};
    }
    return RecordPlacement::kAppended;
  }
  IncompleteRecord& stored = earlier->second;
  if (savedPictures <= stored.savedPictures) {
    removeFiles(pictures.mainFiles);
    return RecordPlacement::kEarlierKept;
  }
  if (!body.Replace(stored.index, record)) return RecordPlacement::kNotStored;
  removeFiles(stored.pictureFiles);
  m_recordDescriptions[static_cast<std::size_t>(stored.index)] = pictures.description;
  if (missingPictures == 0) {
    m_incomplete.erase(earlier);
  } else {
    stored.savedPictures = savedPictures;
    stored.missingPictures = missingPictures;
    stored.pictureFiles = std::move(pictures.mainFiles);
  }
  return RecordPlacement::kReplaced;
}

bool RunContext::WriteJournal(const JournalEntry& entry) {
  JournalWriter* journal = m_services.journal.get();
  if (journal == nullptr || !m_journalWhole.load()) return true;
  if (journal->Append(entry)) {
    std::lock_guard lock(m_journaledMutex);
    m_journaledItems.insert(entry.itemNumber);
    return true;
  }
  // No room for the journal is no room for the package either: the run stops, its journal whole
  // up to the entry before.
  if (const int error = journal->LastError(); text::IsDiskFull(error) || error == EFBIG) {
    EndForWriteFault(JournalPath(m_services.saveTarget), error);
    return true;
  }
  // Said once (by the caller): the package is still written at the end, but the run can no
  // longer be continued.
  return !m_journalWhole.exchange(false);
}

Text RunContext::JournalFaultLine() const {
  return GBK(" 进度文件写失败，本次任务中断后不能继续：") + JournalPath(m_services.saveTarget);
}

int RunContext::TakeOverJournal(const std::vector<JournalEntry>& entries,
                                const std::vector<int>& mappedNumbers) {
  // An item's last record is the one that stayed (a record made again replaced the earlier one
  // only with more main pictures, removing the earlier one's files); its last failure counts
  // only without a record. An item whose last record's files are no longer all there is done
  // again, whole.
  std::map<int, std::size_t> lastRecord;
  std::map<int, std::size_t> lastFailure;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const int number = mappedNumbers[index];
    if (number > 0) (entries[index].succeeded ? lastRecord : lastFailure)[number] = index;
  }
  const std::filesystem::path folder = text::GbkToPath(PictureFolder());
  std::unordered_set<int> redone;
  for (const auto& [number, index] : lastRecord) {
    if (!FilesKept(entries[index], folder)) redone.insert(number);
  }
  std::lock_guard lock(m_counters.recordMutex);
  std::lock_guard outcomeLock(m_outcomeMutex);
  // In the order the records were first written: each item's record goes where its first one
  // went.
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const int number = mappedNumbers[index];
    if (number <= 0 || redone.contains(number) || m_finishedBefore.contains(number)) continue;
    const auto record = lastRecord.find(number);
    if (record == lastRecord.end()) {
      if (lastFailure.at(number) != index) continue;
      // A record that could not be stored was lost on our side: the item is done again.
      if (entries[index].reason == FailureReason::kRecordNotStored) continue;
      m_finishedBefore.insert(number);
      m_failures.push_back({entries[index].item, entries[index].reason, number});
      continue;
    }
    if (!entries[index].succeeded) continue;
    const JournalEntry& entry = entries[record->second];
    RecordPictures pictures;
    // Every file is the folder's (FilesKept found it there), so a record replaced later removes
    // files of this run's folder only.
    for (const JournalFile& file : entry.mainPictures) {
      if (const auto path = JournalFileIn(folder, file)) pictures.mainFiles.push_back(*path);
    }
    pictures.missingMainPictures = entry.missingMainPictures;
    pictures.description = entry.description;
    if (PlaceRecordLocked(number, entry.item, entry.record, pictures) ==
        RecordPlacement::kNotStored)
      continue;
    m_finishedBefore.insert(number);
    if (m_successNumbers.insert(number).second) m_successes.push_back(entry.item);
  }
  std::lock_guard journaledLock(m_journaledMutex);
  m_journaledItems.insert(m_finishedBefore.begin(), m_finishedBefore.end());
  return static_cast<int>(m_finishedBefore.size());
}

bool RunContext::FinishedBefore(int itemNumber) const {
  return m_finishedBefore.contains(itemNumber);
}

int RunContext::JournaledItems() const {
  std::lock_guard lock(m_journaledMutex);
  return static_cast<int>(m_journaledItems.size());
}

bool RunContext::JournalWhole() const {
  return m_services.journal != nullptr && m_journalWhole.load();
}

void RunContext::SyncJournal() {
  if (m_services.journal != nullptr) m_services.journal->Sync();
}

void RunContext::RemoveJournal() {
  m_services.journal.reset();
  std::error_code error;
  std::filesystem::remove(text::GbkToPath(JournalPath(m_services.saveTarget)), error);
}

std::vector<IncompleteItem> RunContext::Incomplete() {
  std::lock_guard lock(m_counters.recordMutex);
  std::vector<IncompleteItem> items;
  for (const auto& [number, stored] : m_incomplete)
    items.push_back({stored.item, number, stored.missingPictures});
  return items;
}

DescriptionPictureCounts RunContext::DescriptionPictures() {
  std::lock_guard lock(m_counters.recordMutex);
  DescriptionPictureCounts total;
  for (const DescriptionPictureCounts& counts : m_recordDescriptions) total += counts;
  return total;
}

std::vector<RoundItem> RunContext::TakeItemsToRetry() {
  std::vector<RoundItem> items;
  {
    std::lock_guard lock(m_outcomeMutex);
    std::vector<ItemFailure> staying;
    for (ItemFailure& failure : m_failures) {
      if (MayPassOnRetry(failure.reason))
        items.push_back({std::move(failure.item), failure.itemNumber});
      else
        staying.push_back(std::move(failure));
    }
    m_failures = std::move(staying);
  }
  for (IncompleteItem& incomplete : Incomplete())
    items.push_back({std::move(incomplete.item), incomplete.itemNumber});
  return items;
}

void RunContext::BeginRetryRound(std::vector<RoundItem> items) {
  {
    std::lock_guard lock(m_roundMutex);
    m_counters.roundSize.store(static_cast<int>(items.size()));
    m_roundItems = std::move(items);
    m_counters.roundClaims.store(0);
    // The round goes up before the finish count goes down, so that a reader who sees the count
    // of the new round sees the new round too (RunController::Counters).
    m_counters.round.fetch_add(1);
    m_counters.finishedWorkers.store(0);
    BringWaitersBackLocked();
  }
  m_roundChanged.notify_all();
}

void RunContext::EndRounds() {
  {
    std::lock_guard lock(m_roundMutex);
    m_roundsOver = true;
    BringWaitersBackLocked();
  }
  m_roundChanged.notify_all();
}

void RunContext::BringWaitersBackLocked() {
  m_gate.WorkersBack(m_roundWaiters);
  m_roundWaiters = 0;
  ++m_waitersBroughtBack;
}

bool RunContext::WaitForRoundAfter(int round) {
  std::unique_lock lock(m_roundMutex);
  // The gate's own lock is taken inside this one, never the other way round: a stop wakes the
  // waiters only after it has released the gate's lock.
  // A waiting worker cannot park, so it is not counted as running meanwhile; whoever wakes it
  // for a round counts it again at once, before the waker's action ends, so that no moment shows
  // every running worker parked while a woken one is on its way back.
  const int broughtBack = m_waitersBroughtBack;
  ++m_roundWaiters;
  m_gate.WorkerAway();
  m_roundChanged.wait(
      lock, [&] { return m_counters.round.load() > round || m_roundsOver || m_gate.stopped(); });
  if (m_waitersBroughtBack == broughtBack) {
    // Woken by a stop: nobody counted it again.
    --m_roundWaiters;
    m_gate.WorkersBack(1);
  }
  return m_counters.round.load() > round && !m_gate.stopped();
}

std::vector<RoundItem> RunContext::RoundItems() const {
  std::lock_guard lock(m_roundMutex);
  return m_roundItems;
}

void RunContext::SetOutcome(const RunOutcome& outcome) {
  std::lock_guard lock(m_outcomeMutex);
  m_outcome = outcome;
}

RunOutcome RunContext::Outcome() const {
  std::lock_guard lock(m_outcomeMutex);
  return m_outcome;
}

}  // namespace marrowfin::pipeline
