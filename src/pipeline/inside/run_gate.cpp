/*
 * One mutex guards all flags and counters, and one condition variable, m_changed, serves every
 * wait. Enter, Close and WaitWhilePaused park in WaitWhilePausedLocked until a resume or a stop.
 * Pause and Stop wait in WaitForActionsLocked for the action count to reach zero. Every change
 * notifies all waiters, and each wait rechecks its own condition.
 */
#include "pipeline/inside/run_gate.h"

#include <chrono>

namespace marrowfin::pipeline {

RunGate::RunGate(std::function<void()> pump, std::function<void()> onStop)
    : m_pump(std::move(pump)), m_onStop(std::move(onStop)) {}

bool RunGate::Enter() {
  std::unique_lock lock(m_mutex);
  // A stop also ends the wait, so the stopped check must come after it.
  WaitWhilePausedLocked(lock);
  if (m_stopped) return false;
  ++m_actions;
  return true;
}

void RunGate::Leave() {
  std::lock_guard lock(m_mutex);
  // Only the last action out wakes Pause or Stop; parked workers woken by it just recheck their
  // condition and sleep again.
  if (--m_actions == 0) m_changed.notify_all();
}

bool RunGate::Close() {
  std::unique_lock lock(m_mutex);
  WaitWhilePausedLocked(lock);
  if (m_stopped) return false;
  m_closed = true;
  return true;
}

bool RunGate::WaitWhilePaused() {
  std::unique_lock lock(m_mutex);
  WaitWhilePausedLocked(lock);
  return !m_stopped;
}

bool RunGate::Pause() {
  std::unique_lock lock(m_mutex);
  if (m_closed || m_stopped) return false;
  m_paused = true;
  WaitForActionsLocked(lock);
  return true;
}

bool RunGate::Resume() {
  std::lock_guard lock(m_mutex);
  if (!m_paused || m_stopped || m_closed) return false;
  m_paused = false;
  m_changed.notify_all();
  return true;
}

bool RunGate::Stop() {
  // The caller must not be inside an action, or its own count keeps the wait below from ever
  // reaching zero.
  if (!StopFromWorker()) return false;
  std::unique_lock lock(m_mutex);
  WaitForActionsLocked(lock);
  return true;
}

bool RunGate::StopFromWorker() {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed || m_stopped) return false;
    m_stopped = true;
    m_changed.notify_all();
  }
  // Called with the mutex released, so onStop may itself call back into the gate.
  if (m_onStop) m_onStop();
  return true;
}

void RunGate::WaitWhilePausedLocked(std::unique_lock<std::mutex>& lock) {
  if (!m_paused || m_stopped) return;
  ++m_parked;
  m_changed.wait(lock, [this] { return !m_paused || m_stopped; });
  --m_parked;
}

void RunGate::WaitForActionsLocked(std::unique_lock<std::mutex>& lock) {
  using namespace std::chrono_literals;
  while (m_actions != 0) {
    if (!m_pump) {
      m_changed.wait(lock, [this] { return m_actions == 0; });
      return;
    }
    // Waits in 5 ms slices. After each slice that ends with actions still open, the pump runs with
    // the mutex released, so an action blocked on this thread can finish and Leave.
    if (m_changed.wait_for(lock, 5ms, [this] { return m_actions == 0; })) return;
    // An action may be waiting for the user interface thread, which may be this one.
    lock.unlock();
    m_pump();
    lock.lock();
  }
}

bool RunGate::paused() const {
  std::lock_guard lock(m_mutex);
  return m_paused;
}

bool RunGate::stopped() const {
  std::lock_guard lock(m_mutex);
  return m_stopped;
}

bool RunGate::closed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

void RunGate::WorkerStarted() {
  std::lock_guard lock(m_mutex);
  ++m_running;
}

void RunGate::WorkerEnded() {
  std::lock_guard lock(m_mutex);
  --m_running;
}

void RunGate::WorkerAway() {
  std::lock_guard lock(m_mutex);
  --m_running;
}

void RunGate::WorkersBack(int count) {
  std::lock_guard lock(m_mutex);
  m_running += count;
}

GateWorkers RunGate::Workers() const {
  std::lock_guard lock(m_mutex);
  return {m_running, m_parked};
}

}  // namespace marrowfin::pipeline
