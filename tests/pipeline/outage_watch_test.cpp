#include "pipeline/outage/outage_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "pipeline/inside/run_gate.h"
#include "support/wait.h"

namespace marrowfin::pipeline {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Verdict = OutageWatch::Verdict;
using net::TransferStatus;
using testing::WaitUntil;

// Verdicts as the atomics that carry them from the workers' threads hold them.
constexpr int AsInt(Verdict verdict) { return static_cast<int>(verdict); }

// Two workers whose transfers found the marketplace unreachable, each on a thread of its own (the
// watch tells workers by their threads), and what the watch said when the hold began and ended.
class OutageWatchTest : public ::testing::Test {
 protected:
  static OutageRules QuickRules() {
    OutageRules rules;
    rules.detectAfter = 200ms;
    rules.probeInterval = 20ms;
    rules.maxOutage = 60s;
    return rules;
  }
  void TearDown() override {
    m_gate.Stop();
    m_watch.Wake();
    for (std::thread& worker : m_workers)
      if (worker.joinable()) worker.join();
  }

  // Worker index reports a transfer begun at began that reached nothing; its verdict lands in
  // m_verdicts[index].
  void Unreachable(int index, Clock::time_point began) {
    m_workers[index] = std::thread([this, index, began] {
      m_verdicts[index] = AsInt(m_watch.Ended(TransferStatus::kUnreachable, began));
    });
  }
  bool Decided(int index) const { return m_verdicts[index].load() != kWaiting; }

  static constexpr int kWaiting = -1;
  RunGate m_gate;
  std::atomic<bool> m_held{false};
  std::atomic<bool> m_released{false};
  OutageWatch m_watch{
      QuickRules(), m_gate,
      OutageWatch::Reports{[this] { m_held = true; }, [this] { m_released = true; }, nullptr}};
  std::thread m_workers[2];
  std::atomic<int> m_verdicts[2] = {kWaiting, kWaiting};
};

// As an outage begins, the requests the marketplace already had are still answered, and a
// request sent a moment after another may have reached it first: those answers neither fail the
// transfers the outage hit nor keep the run from holding.
TEST_F(OutageWatchTest, AnswersToEarlierRequestsDoNotFailTransfersTheOutageHit) {
  const Clock::time_point start = Clock::now();
  Unreachable(0, start - 20ms);
  Unreachable(1, start - 19ms);
  // A request sent before both, and one sent after both but before they ended, answered now.
  m_watch.Ended(TransferStatus::kCompleted, start - 30ms);
  m_watch.Ended(TransferStatus::kCompleted, start - 10ms);

  ASSERT_TRUE(WaitUntil([&] { return m_held.load() || (Decided(0) && Decided(1)); }));
  ASSERT_TRUE(m_held.load()) << "verdicts " << m_verdicts[0] << " and " << m_verdicts[1];
  EXPECT_TRUE(m_watch.Holding());
  // A probe goes out; its answer ends the hold and both transfers are made again.
  ASSERT_TRUE(WaitUntil([&] { return Decided(0) || Decided(1); }));
  m_watch.Ended(TransferStatus::kCompleted, Clock::now());
  m_workers[0].join();
  m_workers[1].join();
  EXPECT_EQ(m_verdicts[0], AsInt(Verdict::kAgain));
  EXPECT_EQ(m_verdicts[1], AsInt(Verdict::kAgain));
  EXPECT_TRUE(m_released.load());
  EXPECT_FALSE(m_watch.Holding());
}

// A request sent after the failing ones had ended was answered: the marketplace is there, and
// the failures are ordinary ones. Without that answer these two would hold, as above.
TEST_F(OutageWatchTest, AnAnswerToALaterRequestMakesTheFailuresOrdinaryOnes) {
  const Clock::time_point start = Clock::now();
  Unreachable(0, start);
  Unreachable(1, start);
  // Sent after both failures whenever the threads come to report them: an hour on.
  m_watch.Ended(TransferStatus::kFailed, start + 1h);  // an answer that broke off
  m_workers[0].join();
  m_workers[1].join();
  EXPECT_EQ(m_verdicts[0], AsInt(Verdict::kFailure));
  EXPECT_EQ(m_verdicts[1], AsInt(Verdict::kFailure));
  EXPECT_FALSE(m_held.load());
}

// A hold that lasts too long ends the run before any waiting transfer is let go: one let go
// first would go on as a failed download, and its item would be taken for a failed one.
TEST_F(OutageWatchTest, GivingUpEndsTheRunBeforeTheWaitingTransfersGo) {
  OutageRules rules = QuickRules();
  rules.maxOutage = 300ms;
  RunGate gate;
  std::atomic<int> ended{0};
  std::atomic<int> endedBeforeTheStop{-1};
  OutageWatch watch(rules, gate, {nullptr, nullptr, [&] {
                                    // Time for a transfer let go too early to show.
                                    WaitUntil([&] { return ended.load() > 0; }, 300ms);
                                    endedBeforeTheStop = ended.load();
                                    gate.StopFromWorker();
                                    watch.Wake();
                                  }});
  // Two workers whose transfers reach nothing, made again as often as the watch says (probes).
  std::atomic<int> verdicts[2] = {kWaiting, kWaiting};
  std::thread workers[2];
  for (int index = 0; index < 2; ++index) {
    workers[index] = std::thread([&, index] {
      Verdict verdict;
      do {
        verdict = watch.Ended(TransferStatus::kUnreachable, Clock::now());
      } while (verdict == Verdict::kAgain);
      verdicts[index] = AsInt(verdict);
      ++ended;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(endedBeforeTheStop, 0);
  const std::multiset<int> expected = {AsInt(Verdict::kStopped), AsInt(Verdict::kGaveUp)};
  EXPECT_EQ((std::multiset<int>{verdicts[0], verdicts[1]}), expected);
}

}  // namespace
}  // namespace marrowfin::pipeline
