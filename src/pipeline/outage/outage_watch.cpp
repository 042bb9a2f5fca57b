#include "pipeline/outage/outage_watch.h"

#include <algorithm>

#include "pipeline/inside/run_gate.h"

namespace marrowfin::pipeline {

OutageWatch::OutageWatch(const OutageRules& rules, RunGate& gate, Reports reports)
    : m_rules(rules), m_gate(gate), m_reports(std::move(reports)) {}

OutageWatch::Verdict OutageWatch::Ended(net::TransferStatus status, Clock::time_point began) {
  std::unique_lock lock(m_mutex);
  switch (status) {
    case net::TransferStatus::kUnreachable:
      return Unreachable(lock);
    case net::TransferStatus::kCompleted:
    case net::TransferStatus::kFailed:  // broke off after the host had begun to answer
    case net::TransferStatus::kTooLarge:
    case net::TransferStatus::kNotWritten:  // the bytes came
      Answered(began, lock);
      return Verdict::kFailure;
    case net::TransferStatus::kTimedOut:
    case net::TransferStatus::kCancelled:
    case net::TransferStatus::kRefusedAddress:
      break;
  }
  // Tells nothing about the marketplace; a probe that ended so lets the next one go.
  if (m_probing && m_prober == std::this_thread::get_id()) m_probing = false;
  return Verdict::kFailure;
}

void OutageWatch::Answered(Clock::time_point began, std::unique_lock<std::mutex>& lock) {
  m_lastAnswered = std::max(m_lastAnswered, began);
  ++m_answers;
  // Answers to requests sent before the first failure ended still come in as an outage begins
  // (the marketplace finishing what it had received): they tell nothing of the marketplace now.
  if (m_suspect && began < m_suspectSince) return;
  m_suspect = false;
  m_failingWorkers.clear();
  if (!m_holding) return;
  m_holding = false;
  m_probing = false;
  ++m_holdsEnded;
  m_changed.notify_all();
  Report(m_reports.holdEnded, lock);
}

OutageWatch::Verdict OutageWatch::Unreachable(std::unique_lock<std::mutex>& lock) {
  if (m_rules.maxOutage.count() <= 0) return Verdict::kFailure;
  const std::thread::id self = std::this_thread::get_id();
  const Clock::time_point ended = Clock::now();
  if (m_gaveUp) return Verdict::kGaveUp;
  if (m_holding) {
    if (m_probing && m_prober == self) {
      // The probe found the marketplace still away: the next one waits longer.
      m_probing = false;
      m_nextProbe = ended + m_probeInterval;
      m_probeInterval = std::min(m_probeInterval * 2, m_rules.maxProbeInterval);
    }
  } else {
    if (AnsweredSince(ended)) return Verdict::kFailure;
    if (!m_suspect) {
      m_suspect = true;
      m_suspectSince = ended;
      m_failingWorkers.clear();
    }
    m_failingWorkers.insert(self);
    m_changed.notify_all();
  }
  const std::uint64_t holdsEndedSeen = m_holdsEnded;
  for (;;) {
    if (m_gate.stopped()) return Verdict::kStopped;
    if (m_gaveUp) return Verdict::kGaveUp;
    // The hold this transfer met is over: the marketplace answers again.
    if (m_holdsEnded != holdsEndedSeen) return Verdict::kAgain;
    const Clock::time_point now = Clock::now();
    Clock::time_point wakeAt;
    if (!m_holding) {
      if (AnsweredSince(ended)) return Verdict::kFailure;
      const Clock::time_point outageFrom = m_suspectSince + m_rules.detectAfter;
      if (now >= outageFrom && m_failingWorkers.size() >= 2) {
        m_holding = true;
        m_holdSince = now;
        m_probeInterval = m_rules.probeInterval;
        m_nextProbe = now + m_probeInterval;
        m_changed.notify_all();
        Report(m_reports.holdBegan, lock);
        continue;
      }
      // Alone in failing for that long: this worker's host is away, not the marketplace.
      const Clock::time_point aloneUntil = ended + m_rules.detectAfter;
      if (now >= aloneUntil) return Verdict::kFailure;
      wakeAt = std::min(std::max(outageFrom, now), aloneUntil);
    } else {
      const Clock::time_point limit = m_holdSince + m_rules.maxOutage;
      if (now >= limit) {
        if (m_givingUp) {
          // Until the report has ended the run (a stop wakes this wait) or has come back.
          m_changed.wait(lock);
          continue;
        }
        // The report ends the run before any waiting transfer is let go: a transfer let go
        // first would go on as a failed download, and its item would be counted, and written
        // to the journal, as failed instead of being left for the run that continues it.
        m_givingUp = true;
        Report(m_reports.gaveUp, lock);
        m_gaveUp = true;
        m_changed.notify_all();
        return Verdict::kGaveUp;
      }
      if (!m_probing && now >= m_nextProbe && !m_gate.paused()) {
        m_probing = true;
        m_prober = self;
        return Verdict::kAgain;
      }
      wakeAt = m_probing || now >= m_nextProbe ? limit : std::min(m_nextProbe, limit);
      // A paused run looks again now and then: a resume does not wake this wait.
      if (m_gate.paused()) wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(200));
    }
    m_changed.wait_until(lock, wakeAt);
  }
}

bool OutageWatch::AnsweredSince(Clock::time_point moment) const {
  return m_answers > 0 && m_lastAnswered >= moment;
}

void OutageWatch::Wake() {
  std::lock_guard lock(m_mutex);
  m_changed.notify_all();
}

bool OutageWatch::Holding() const {
  std::lock_guard lock(m_mutex);
  return m_holding;
}

void OutageWatch::Report(const std::function<void()>& report, std::unique_lock<std::mutex>& lock) {
  if (!report) return;
  lock.unlock();
  report();
  lock.lock();
}

}  // namespace marrowfin::pipeline
