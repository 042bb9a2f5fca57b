#pragma once
// RunGate: the pause and stop controls of one run, acting on workers that cooperate.
//
// Everything a worker does that someone could observe (claiming an item, counting a success,
// writing a log line or a file) happens inside an action: Enter() ... Leave(). Enter waits while
// the run is paused and refuses once it is stopped; Pause and Stop return only after every
// action in progress has left. So once Pause returns no worker claims, logs or writes until
// Resume, and once Stop returns no worker does anything further. Network waits are not actions;
// Stop cancels them through the callback it was given.
//
// The gate also counts its workers, for whoever must know that a pause has taken hold: a worker
// is running from WorkerStarted (before its thread starts) to WorkerEnded except while it waits
// outside the gate's reach for work (WorkerAway ... WorkersBack), and parked while Enter, Close
// or WaitWhilePaused holds it because of a pause. A worker in a download or out of work never
// parks, so once every running worker is parked nothing can happen until Resume or Stop.
//
// Thread safety: every member may be called from any thread. No lock is held between Enter and
// Leave, so a held or stopped worker blocks nobody. Pause and Stop call the pump function (the
// user interface's ProcessPendingEvents) while they wait, so a worker that hands something to
// the user interface thread inside an action cannot deadlock them.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace marrowfin::pipeline {

/// The workers of a gate at one moment.
struct GateWorkers {
  /// Workers started and not ended, less those waiting for work outside the gate's reach.
  int running = 0;
  /// Threads held at the gate by a pause now.
  int parked = 0;

  /// Whether every running worker is held by the pause (true when none runs).
  bool AllParked() const { return parked >= running; }
};

class RunGate {
 public:
  /// pump runs while Pause or Stop waits; onStop runs once when the run is stopped (to cancel
  /// network waits). Either may be empty.
  explicit RunGate(std::function<void()> pump = {}, std::function<void()> onStop = {});
  RunGate(const RunGate&) = delete;
  RunGate& operator=(const RunGate&) = delete;

  /// Waits while paused; false when the run is stopped (the worker must then end without
  /// further effect), else true and the caller is inside an action until Leave.
  bool Enter();
  /// Ends the action begun by a successful Enter.
  void Leave();
  /// For the worker that completed the run: waits while paused; false when stopped, else marks
  /// the run closed so that later Pause and Stop do nothing.
  bool Close();
  /// Waits while paused without entering an action (for work that a pause holds back but that
  /// nobody observes, such as starting a download); false when stopped.
  bool WaitWhilePaused();

  /// Holds the workers; false (and nothing changes) when the run is closed or stopped.
  bool Pause();
  /// Lets held workers go on; false when the run was not paused or has stopped.
  bool Resume();
  /// Ends the run for good and cancels network waits; false when it had closed or stopped
  /// already.
  bool Stop();
  /// Stop for a worker that ends the run itself: the same, without waiting for the actions of
  /// the other workers (they end by themselves; the controller joins them).
  bool StopFromWorker();

  bool paused() const;
  bool stopped() const;
  bool closed() const;

  /// Counts one more running worker (before its thread starts, so that none is missed).
  void WorkerStarted();
  /// Counts one running worker less (when its thread has nothing more to do).
  void WorkerEnded();
  /// For a running worker about to wait for work outside the gate (it cannot park meanwhile):
  /// counts it as not running until WorkersBack brings it back.
  void WorkerAway();
  /// Counts count workers that were away as running again.
  void WorkersBack(int count);
  /// The running and parked workers now, taken together.
  GateWorkers Workers() const;

 private:
  void WaitForActionsLocked(std::unique_lock<std::mutex>& lock);
  // Waits while paused, counting the caller as parked meanwhile.
  void WaitWhilePausedLocked(std::unique_lock<std::mutex>& lock);

  const std::function<void()> m_pump;
  const std::function<void()> m_onStop;
  mutable std::mutex m_mutex;  // guards the six fields below
  std::condition_variable m_changed;
  bool m_paused = false;
  bool m_stopped = false;
  bool m_closed = false;
  int m_actions = 0;
  int m_running = 0;
  int m_parked = 0;
};

/// Enters gate for the lifetime of the object; ok() tells whether the action may go on.
class GateAction {
 public:
  explicit GateAction(RunGate& gate) : m_gate(gate), m_ok(gate.Enter()) {}
  ~GateAction() {
    if (m_ok) m_gate.Leave();
  }
  GateAction(const GateAction&) = delete;
  GateAction& operator=(const GateAction&) = delete;
  bool ok() const { return m_ok; }

 private:
  RunGate& m_gate;
  const bool m_ok;
};

}  // namespace marrowfin::pipeline
