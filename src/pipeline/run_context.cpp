#include "pipeline/run_context.h"

#include "text/text.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {

RunContext::RunContext(Services services, std::unique_ptr<RunNetwork> network)
    : m_services(std::move(services)),
      m_network(std::move(network)),
      m_gate([ui = m_services.ui] { ui->ProcessPendingEvents(); },
             [network = m_network.get()] { network->Cancel(); }) {}

const PackageFormat& RunContext::Format() const {
  return FormatOf(m_services.choices.packageKind.Now());
}

text::Text RunContext::PackagePath() const {
  return m_services.packagePath ? m_services.packagePath() : m_services.saveTarget.packagePath;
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

void RunContext::SetOutcome(const RunOutcome& outcome) {
  std::lock_guard lock(m_outcomeMutex);
  m_outcome = outcome;
}

RunOutcome RunContext::Outcome() const {
  std::lock_guard lock(m_outcomeMutex);
  return m_outcome;
}

}  // namespace marrowfin::pipeline
