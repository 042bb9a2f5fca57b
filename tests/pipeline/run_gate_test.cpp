#include "pipeline/run_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace marrowfin::pipeline {
namespace {

using namespace std::chrono_literals;

TEST(RunGateTest, PauseHoldsEnterUntilResume) {
  RunGate gate;
  ASSERT_TRUE(gate.Pause());
  EXPECT_TRUE(gate.paused());
  std::atomic<bool> entered{false};
  std::thread worker([&] {
    if (gate.Enter()) {
      entered = true;
      gate.Leave();
    }
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered.load());
  EXPECT_TRUE(gate.Resume());
  worker.join();
  EXPECT_TRUE(entered.load());
  EXPECT_FALSE(gate.Resume());  // not paused any more
}

TEST(RunGateTest, PauseWaitsForTheActionInProgress) {
  RunGate gate;
  ASSERT_TRUE(gate.Enter());
  std::atomic<bool> left{false};
  auto pause = std::async(std::launch::async, [&] {
    gate.Pause();
    return left.load();
  });
  std::this_thread::sleep_for(20ms);
  left = true;
  gate.Leave();
  EXPECT_TRUE(pause.get());  // Pause returned only after Leave
}

TEST(RunGateTest, StopWakesHeldWorkersAndRefusesEveryLaterAction) {
  int cancelled = 0;
  RunGate gate({}, [&] { ++cancelled; });
  gate.Pause();
  auto held = std::async(std::launch::async, [&] { return gate.Enter(); });
  std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gate.Stop());
  EXPECT_FALSE(held.get());
  EXPECT_FALSE(gate.Enter());
  EXPECT_FALSE(gate.Close());
  EXPECT_FALSE(gate.Stop());
  EXPECT_FALSE(gate.Pause());
  EXPECT_EQ(cancelled, 1);
}

TEST(RunGateTest, ClosedRunIgnoresPauseAndStop) {
  int cancelled = 0;
  RunGate gate({}, [&] { ++cancelled; });
  EXPECT_TRUE(gate.Close());
  EXPECT_TRUE(gate.closed());
  EXPECT_FALSE(gate.Pause());
  EXPECT_FALSE(gate.Stop());
  EXPECT_FALSE(gate.stopped());
  EXPECT_EQ(cancelled, 0);
}

TEST(RunGateTest, CloseWaitsWhilePaused) {
  RunGate gate;
  gate.Pause();
  auto close = std::async(std::launch::async, [&] { return gate.Close(); });
  EXPECT_EQ(close.wait_for(20ms), std::future_status::timeout);
  gate.Resume();
  EXPECT_TRUE(close.get());
}

TEST(RunGateTest, PauseKeepsTheUserInterfaceServedWhileAnActionWaitsForIt) {
  // The action can only end once the pump has run on the pausing thread.
  std::atomic<bool> pumped{false};
  RunGate gate([&] { pumped = true; });
  ASSERT_TRUE(gate.Enter());
  std::thread worker([&] {
    while (!pumped) std::this_thread::sleep_for(1ms);
    gate.Leave();
  });
  EXPECT_TRUE(gate.Pause());
  worker.join();
  EXPECT_TRUE(gate.Resume());
}

}  // namespace
}  // namespace marrowfin::pipeline
