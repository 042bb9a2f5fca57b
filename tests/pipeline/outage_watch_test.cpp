// The outage watch: ordinary failures stay failures, an outage holds every worker until the
// marketplace answers again, gives up after its limit and ends at once on a stop.

#include "pipeline/outage_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "pipeline/run_gate.h"
#include "support/wait.h"

namespace marrowfin::pipeline {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Verdict = OutageWatch::Verdict;
using net::TransferStatus;

OutageRules ShortRules() {
  OutageRules rules;
  rules.detectAfter = 50ms;
  rules.probeInterval = 10ms;
  rules.maxProbeInterval = 40ms;
  rules.maxOutage = 60s;
  return rules;
}

class OutageWatchTest : public ::testing::Test {
 protected:
  void Make(const OutageRules& rules) {
    watch = std::make_unique<OutageWatch>(
        rules, gate,
        OutageWatch::Reports{[this] { ++holdsBegun; }, [this] { ++holdsEnded; },
                             [this] { ++givenUp; }});
  }
  // A worker on a thread of its own whose transfer reaches nothing until marketBack, probing
  // when told to; its last verdict.
  std::future<Verdict> Worker() {
    return std::async(std::launch::async, [this] {
      Verdict verdict = watch->Ended(TransferStatus::kUnreachable, Clock::now());
      while (verdict == Verdict::kAgain) {
        if (marketBack) {
          watch->Ended(TransferStatus::kCompleted, Clock::now());
          return Verdict::kAgain;
        }
        ++probes;
        verdict = watch->Ended(TransferStatus::kUnreachable, Clock::now());
      }
      return verdict;
    });
  }

  RunGate gate;
  std::unique_ptr<OutageWatch> watch;
  std::atomic<int> holdsBegun{0};
  std::atomic<int> holdsEnded{0};
  std::atomic<int> givenUp{0};
  std::atomic<int> probes{0};
  std::atomic<bool> marketBack{false};
};

TEST_F(OutageWatchTest, OrdinaryFailuresStayFailures) {
  OutageRules never = ShortRules();
  never.maxOutage = 0ms;
  Make(never);
  EXPECT_EQ(watch->Ended(TransferStatus::kUnreachable, Clock::now()), Verdict::kFailure);

  Make(ShortRules());
  // An answer came after the transfer began: that host is away, not the marketplace.
  const Clock::time_point began = Clock::now();
  EXPECT_EQ(watch->Ended(TransferStatus::kCompleted, began), Verdict::kFailure);
  EXPECT_EQ(watch->Ended(TransferStatus::kUnreachable, began), Verdict::kFailure);
  // One worker alone failing for the whole window: its host is away.
  EXPECT_EQ(Worker().get(), Verdict::kFailure);
  // Failures that reached the host are no sign of an outage.
  for (const TransferStatus status :
       {TransferStatus::kFailed, TransferStatus::kTimedOut, TransferStatus::kTooLarge})
    EXPECT_EQ(watch->Ended(status, Clock::now()), Verdict::kFailure);
  EXPECT_EQ(holdsBegun, 0);
  EXPECT_FALSE(watch->Holding());
}

TEST_F(OutageWatchTest, AnOutageHoldsEveryWorkerAndProbesUntilTheMarketplaceAnswers) {
  Make(ShortRules());
  std::vector<std::future<Verdict>> workers;
  for (int worker = 0; worker < 3; ++worker) workers.push_back(Worker());
  ASSERT_TRUE(testing::WaitUntil([&] { return watch->Holding() && probes >= 3; }));
  EXPECT_EQ(holdsBegun, 1);
  marketBack = true;
  for (std::future<Verdict>& worker : workers) EXPECT_EQ(worker.get(), Verdict::kAgain);
  EXPECT_EQ(holdsEnded, 1);
  EXPECT_FALSE(watch->Holding());
  EXPECT_EQ(givenUp, 0);
}

TEST_F(OutageWatchTest, AHoldLongerThanTheLimitGivesUpForEveryWorker) {
  OutageRules rules = ShortRules();
  rules.maxOutage = 100ms;
  Make(rules);
  std::vector<std::future<Verdict>> workers;
  for (int worker = 0; worker < 2; ++worker) workers.push_back(Worker());
  for (std::future<Verdict>& worker : workers) EXPECT_EQ(worker.get(), Verdict::kGaveUp);
  EXPECT_EQ(givenUp, 1);
  // And every transfer after it.
  EXPECT_EQ(watch->Ended(TransferStatus::kUnreachable, Clock::now()), Verdict::kGaveUp);
}

TEST_F(OutageWatchTest, AStopEndsTheHoldAtOnce) {
  Make(ShortRules());
  std::vector<std::future<Verdict>> workers;
  for (int worker = 0; worker < 2; ++worker) workers.push_back(Worker());
  ASSERT_TRUE(testing::WaitUntil([&] { return watch->Holding(); }));
  gate.Stop();
  watch->Wake();
  for (std::future<Verdict>& worker : workers) EXPECT_EQ(worker.get(), Verdict::kStopped);
  EXPECT_EQ(givenUp, 0);
}

}  // namespace
}  // namespace marrowfin::pipeline
