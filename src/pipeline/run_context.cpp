#include "pipeline/run_context.h"

#include "pipeline/offer_record.h"
#include "text/text.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {

RunContext::RunContext(Services services, std::unique_ptr<RunNetwork> network)
    : m_services(std::move(services)),
      m_network(std::move(network)),
      m_gate([ui = m_services.ui] { ui->ProcessPendingEvents(); },
             [network = m_network.get()] { network->Cancel(); }) {}

int RunContext::PackageType() const {
  const int type = m_services.packageType ? m_services.packageType() : kTaobaoPackage;
  return type == kAssistantPackage ? kAssistantPackage : kTaobaoPackage;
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

void RunContext::SetOutcome(const RunOutcome& outcome) {
  std::lock_guard lock(m_outcomeMutex);
  m_outcome = outcome;
}

RunOutcome RunContext::Outcome() const {
  std::lock_guard lock(m_outcomeMutex);
  return m_outcome;
}

}  // namespace marrowfin::pipeline
