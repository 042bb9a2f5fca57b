#include "pipeline/run_context.h"

#include <algorithm>

#include "pipeline/failed_items.h"
#include "settings/settings.h"
#include "text/text.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {

RunContext::RunContext(Services services, std::unique_ptr<RunNetwork> network)
    : m_services(std::move(services)),
      m_network(std::move(network)),
      m_gate([ui = m_services.ui] { ui->ProcessPendingEvents(); },
             [this] {
               m_network->Cancel();
               // Workers waiting for the next round end too.
               std::lock_guard lock(m_roundMutex);
               m_roundChanged.notify_all();
             }) {}

const PackageFormat& RunContext::Format() const {
  return FormatOf(m_services.choices.packageKind.Now());
}

text::Text RunContext::PackagePath() const {
  return m_services.packagePath ? m_services.packagePath() : m_services.saveTarget.packagePath;
}

text::Text RunContext::FailedListPath() const {
  return m_services.failedListPath ? m_services.failedListPath()
                                   : pipeline::FailedListPath(m_services.saveTarget);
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
    m_roundItems = std::move(items);
    m_counters.roundClaims.store(0);
    // The round goes up before the finish count goes down, so that a reader who sees the count
    // of the new round sees the new round too (RunController::Counters).
    m_counters.round.fetch_add(1);
    m_counters.finishedWorkers.store(0);
  }
  m_roundChanged.notify_all();
}

void RunContext::EndRounds() {
  {
    std::lock_guard lock(m_roundMutex);
    m_roundsOver = true;
  }
  m_roundChanged.notify_all();
}

bool RunContext::WaitForRoundAfter(int round) {
  std::unique_lock lock(m_roundMutex);
  // The gate's own lock is taken inside this one, never the other way round: a stop wakes the
  // waiters only after it has released the gate's lock.
  m_roundChanged.wait(
      lock, [&] { return m_counters.round.load() > round || m_roundsOver || m_gate.stopped(); });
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
