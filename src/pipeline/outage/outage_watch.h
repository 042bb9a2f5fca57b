#pragma once
// OutageWatch: tells a network outage from ordinary failures, and holds a run through it.
//
// Every transfer of a run that ends is reported: answered (any HTTP answer), or unreachable
// (nothing came back: no connection, a reset, no such host). A single failing host or item is an
// ordinary failure; the marketplace as a whole not answering is an outage, and failing the items
// that meet it would throw work away. So a transfer that found the marketplace unreachable waits
// for the verdict (Unreachable):
// - an answer to a transfer begun after it ended: an ordinary failure (kFailure). Answers to
//   transfers begun earlier say nothing of the marketplace now: as an outage begins, the
//   requests the marketplace had already received are still answered, and a request sent a
//   moment later than this one may have reached it first;
// - for detectAfter every transfer that ended, of at least two workers, was unreachable and none
//   answered: an outage. The run holds: one waiting transfer at a time is let through again as a
//   probe, at the probe interval (doubled after each probe that fails, up to its largest); once
//   a transfer is answered every waiting one is made again (kAgain);
// - nothing else happening for detectAfter (one worker alone fails): an ordinary failure.
// A hold longer than maxOutage gives up: the gaveUp report runs first (it ends the run), and
// only then are the waiting transfers let go (kStopped once the run is stopped; kGaveUp for
// them and every later one otherwise); a stop ends every wait at once (kStopped). Pause holds the
// probes back.
//
// Thread safety: every member may be called from any thread; the workers call Unreachable and
// Answered, the controller (through the run's stop) Wake, anyone Holding.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "net/transfer_status.h"
#include "pipeline/run_choices.h"

namespace marrowfin::pipeline {

class RunGate;

class OutageWatch {
 public:
  enum class Verdict {
    /// An ordinary failure: the caller reports it as it is.
    kFailure,
    /// The marketplace answers again (or this transfer is the probe): make the transfer again.
    kAgain,
    /// The run was stopped.
    kStopped,
    /// The outage lasted longer than the rules allow.
    kGaveUp,
  };
  /// What the watch says when a hold begins, ends or is given up (from the thread that saw it).
  struct Reports {
    std::function<void()> holdBegan;
    std::function<void()> holdEnded;
    std::function<void()> gaveUp;
  };

  OutageWatch(const OutageRules& rules, RunGate& gate, Reports reports);

  /// A transfer of the calling thread's worker, begun at began, ended with status. One that
  /// found the marketplace unreachable waits for the verdict (at once kFailure when the rules
  /// never hold); any other is kFailure (an answer of any kind, kCompleted included, counts as
  /// the marketplace answering).
  Verdict Ended(net::TransferStatus status, std::chrono::steady_clock::time_point began);
  /// Wakes every wait to look at the run again (after a stop or a resume).
  void Wake();
  /// True while the run holds for an outage.
  bool Holding() const;

 private:
  using Clock = std::chrono::steady_clock;

  // A transfer begun at began was answered: the marketplace is there (a hold ends), unless the
  // transfer began before the first failure ended.
  void Answered(Clock::time_point began, std::unique_lock<std::mutex>& lock);
  // Whether a transfer begun at or after moment was answered.
  bool AnsweredSince(Clock::time_point moment) const;
  Verdict Unreachable(std::unique_lock<std::mutex>& lock);
  // Runs report with the lock released.
  void Report(const std::function<void()>& report, std::unique_lock<std::mutex>& lock);

  const OutageRules m_rules;
  RunGate& m_gate;
  const Reports m_reports;

  mutable std::mutex m_mutex;  // guards every field below
  std::condition_variable m_changed;
  // When the latest answered transfer began, and how many answers there were.
  Clock::time_point m_lastAnswered;
  std::uint64_t m_answers = 0;
  // Since the last answer: when the first unreachable transfer ended, and the workers that met one.
  bool m_suspect = false;
  Clock::time_point m_suspectSince;
  std::set<std::thread::id> m_failingWorkers;
  // The hold.
  bool m_holding = false;
  bool m_givingUp = false;  // the gaveUp report runs
  bool m_gaveUp = false;
  Clock::time_point m_holdSince;
  Clock::time_point m_nextProbe;
  std::chrono::milliseconds m_probeInterval{0};
  bool m_probing = false;
  std::thread::id m_prober;
  // Counts the holds, so that a wait can tell that the hold it saw has ended.
  std::uint64_t m_holdsEnded = 0;
};

}  // namespace marrowfin::pipeline
