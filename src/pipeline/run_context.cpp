#include <algorithm>
#include <string>

#include "net/download_batch.h"
#include "pipeline/failed_items.h"
#include "pipeline/run_context_internal.h"
#include "settings/settings.h"
#include "text/gbk.h"
#include "text/text.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {
namespace {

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
    PageAnswer answer = m_network->FetchPage(url);
    if (answer.status == net::TransferStatus::kTooLarge)
      m_run.Log(GBK("  宝贝数据超过") + LimitText() + GBK("，未下载"));
    return answer;
  }
  net::TransferResult DownloadBytes(std::string_view url) override {
    net::TransferResult result = m_network->DownloadBytes(url);
    Report(result.status, url);
    return result;
  }
  std::vector<net::TransferResult> DownloadBatch(std::span<const text::Text> urls, int maxInFlight,
                                                 net::TransferHold& hold) override {
    std::vector<net::TransferResult> results = m_network->DownloadBatch(urls, maxInFlight, hold);
    // In the order of the addresses, once the batch is over.
    for (std::size_t index = 0; index < results.size() && index < urls.size(); ++index)
      Report(results[index].status, urls[index]);
    return results;
  }
  void Cancel() override { m_network->Cancel(); }

 private:
  static text::Text LimitText() {
    return std::to_string(net::kMaxBodyBytes / (1024 * 1024)) + "MB";
  }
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

std::vector<net::TransferResult> RunNetwork::DownloadBatch(std::span<const text::Text> urls, int,
                                                           net::TransferHold& hold) {
  std::vector<net::TransferResult> results(
      urls.size(), net::TransferResult{{}, net::TransferStatus::kCancelled});
  for (std::size_t index = 0; index < urls.size(); ++index) {
    if (hold.Held() && !hold.WaitUntilReleased()) break;
    results[index] = DownloadBytes(urls[index]);
  }
  return results;
}

RunContext::RunContext(Services services, std::unique_ptr<RunNetwork> network)
    : m_services(std::move(services)),
      m_network(std::make_unique<ReportingNetwork>(std::move(network), *this)),
      m_gate([ui = m_services.ui] { ui->ProcessPendingEvents(); },
             [this] {
               m_network->Cancel();
               // Workers waiting for the next round end too.
               std::lock_guard lock(m_roundMutex);
               m_roundChanged.notify_all();
             }) {}

const package::PackageFormat& RunContext::Format() const {
  return package::FormatOf(m_services.choices.packageKind.Now());
}

int RunContext::PictureConcurrency() const {
  return std::clamp(m_services.choices.pictureConcurrency, settings::kMinPictureConcurrency,
                    settings::kMaxPictureConcurrency);
}

std::vector<net::TransferResult> RunContext::DownloadPictures(std::span<const text::Text> urls) {
  if (urls.empty()) return {};
  GateHold hold(m_gate);
  return m_network->DownloadBatch(urls, PictureConcurrency(), hold);
}

text::Text RunContext::FailedListPath() const {
  return pipeline::FailedListPath(m_services.saveTarget);
}

int RunContext::RetryRounds() const {
  return std::clamp(m_services.choices.retryRounds, 0, settings::kMaxRetryRounds);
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

bool RunContext::WritePicture(const std::filesystem::path& file, std::string_view bytes) {
  if (package::WritePictureFile(file, bytes)) return true;
  m_unwrittenPictures.fetch_add(1);
  return false;
}

void RunContext::AddFailure(ItemFailure failure) {
  std::lock_guard lock(m_outcomeMutex);
  m_failures.push_back(std::move(failure));
}

std::vector<ItemFailure> RunContext::Failures() const {
  std::lock_guard lock(m_outcomeMutex);
  return m_failures;
}

void RunContext::AddSuccess(ClaimedItem item) {
  std::lock_guard lock(m_outcomeMutex);
  m_successes.push_back(std::move(item));
}

std::vector<ClaimedItem> RunContext::Successes() const {
  std::lock_guard lock(m_outcomeMutex);
  return m_successes;
}

std::vector<ItemFailure> RunContext::TakeRetryableFailures() {
  std::lock_guard lock(m_outcomeMutex);
  std::vector<ItemFailure> retryable;
  std::vector<ItemFailure> staying;
  for (ItemFailure& failure : m_failures)
    (MayPassOnRetry(failure.reason) ? retryable : staying).push_back(std::move(failure));
  m_failures = std::move(staying);
  return retryable;
}

void RunContext::BeginRetryRound(std::vector<ItemFailure> items) {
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

std::vector<ItemFailure> RunContext::RoundItems() const {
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
