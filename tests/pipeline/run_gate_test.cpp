/*
 * Tests for RunGate, which pauses, resumes, stops and closes a run while worker threads wrap each
 * action in Enter and Leave. A pause holds threads arriving at Enter, WaitWhilePaused or Close
 * until Resume or Stop. Pause itself waits for an entered action to Leave, running the gate's
 * first constructor callable meanwhile. Stop wakes held threads with false, runs the second
 * callable and refuses later calls, while a closed run ignores Pause and Stop. Workers() reports
 * running and parked counts, which the tests poll instead of sleeping.
 */
#include "pipeline/inside/run_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/wait.h"

namespace marrowfin::pipeline {
namespace {

using namespace std::chrono_literals;
using testing::WaitUntil;

// Whether count threads are held at gate by its pause, waiting until they are.
bool Parked(const RunGate& gate, int count) {
  // WaitUntil polls the predicate, so this returns false only if the parked count never reaches
  // count.
  return WaitUntil([&] { return gate.Workers().parked == count; });
}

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
  // Waiting until the worker is parked ensures it is blocked inside Enter before entered is
  // checked, rather than not yet started.
  ASSERT_TRUE(Parked(gate, 1));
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
  // paused() turns true before Pause returns, which shows Pause is blocked on the entered action
  // rather than not yet called.
  ASSERT_TRUE(WaitUntil([&] { return gate.paused(); }));  // Pause is waiting for the action
  EXPECT_EQ(pause.wait_for(0s), std::future_status::timeout);
  left = true;
  gate.Leave();
  EXPECT_TRUE(pause.get());  // Pause returned only after Leave
}

TEST(RunGateTest, StopWakesHeldWorkersAndRefusesEveryLaterAction) {
  int cancelled = 0;
  // The second callable counts cancellations, so the later refused Stop can be shown not to run it
  // again.
  RunGate gate({}, [&] { ++cancelled; });
  gate.Pause();
  auto held = std::async(std::launch::async, [&] { return gate.Enter(); });
  ASSERT_TRUE(Parked(gate, 1));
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
  // Stop on a closed run neither marks it stopped nor runs the cancel callable, so cancelled stays
  // 0.
  EXPECT_FALSE(gate.stopped());
  EXPECT_EQ(cancelled, 0);
}

TEST(RunGateTest, CloseWaitsWhilePaused) {
  RunGate gate;
  gate.Pause();
  auto close = std::async(std::launch::async, [&] { return gate.Close(); });
  ASSERT_TRUE(Parked(gate, 1));
  EXPECT_EQ(close.wait_for(0s), std::future_status::timeout);
  EXPECT_FALSE(gate.closed());
  gate.Resume();
  EXPECT_TRUE(close.get());
}

TEST(RunGateTest, PauseKeepsTheUserInterfaceServedWhileAnActionWaitsForIt) {
  // The action can only end once the pump has run on the pausing thread.
  std::atomic<bool> pumped{false};
  // The worker leaves only after pumped turns true, so Pause must call the pump while it waits;
  // otherwise WaitUntil times out and the expectation fails.
  RunGate gate([&] { pumped = true; });
  ASSERT_TRUE(gate.Enter());
  std::thread worker([&] {
    EXPECT_TRUE(WaitUntil([&] { return pumped.load(); }));
    gate.Leave();
  });
  EXPECT_TRUE(gate.Pause());
  worker.join();
  EXPECT_TRUE(gate.Resume());
}

TEST(RunGateTest, CountsRunningWorkersAndThoseAPauseHolds) {
  RunGate gate;
  // With no worker started, zero parked of zero running counts as all parked.
  EXPECT_TRUE(gate.Workers().AllParked());  // none runs
  for (int i = 0; i < 3; ++i) gate.WorkerStarted();
  EXPECT_EQ(gate.Workers().running, 3);
  EXPECT_EQ(gate.Workers().parked, 0);
  EXPECT_TRUE(gate.Enter());  // not paused: nobody parks
  gate.Leave();
  EXPECT_TRUE(gate.WaitWhilePaused());
  EXPECT_EQ(gate.Workers().parked, 0);

  ASSERT_TRUE(gate.Pause());
  EXPECT_FALSE(gate.Workers().AllParked());
  // One worker at each of the three places a pause holds.
  auto entering = std::async(std::launch::async, [&] {
    const bool entered = gate.Enter();
    if (entered) gate.Leave();
    return entered;
  });
  auto waiting = std::async(std::launch::async, [&] { return gate.WaitWhilePaused(); });
  // Two of three running are held here, so AllParked stays false until the Close below parks the
  // third.
  ASSERT_TRUE(Parked(gate, 2));
  EXPECT_FALSE(gate.Workers().AllParked());
  auto closing = std::async(std::launch::async, [&] { return gate.Close(); });
  ASSERT_TRUE(Parked(gate, 3));
  EXPECT_TRUE(gate.Workers().AllParked());

  // A worker waiting for work elsewhere is not running; brought back, it is again.
  gate.WorkerAway();
  EXPECT_EQ(gate.Workers().running, 2);
  gate.WorkersBack(1);
  EXPECT_EQ(gate.Workers().running, 3);

  ASSERT_TRUE(gate.Resume());
  EXPECT_TRUE(entering.get());
  EXPECT_TRUE(waiting.get());
  EXPECT_TRUE(closing.get());
  EXPECT_EQ(gate.Workers().parked, 0);
  for (int i = 0; i < 3; ++i) gate.WorkerEnded();
  EXPECT_EQ(gate.Workers().running, 0);
}

TEST(RunGateTest, AStopLetsParkedWorkersGo) {
  RunGate gate;
  gate.WorkerStarted();
  ASSERT_TRUE(gate.Pause());
  auto held = std::async(std::launch::async, [&] { return gate.Enter(); });
  ASSERT_TRUE(Parked(gate, 1));
  EXPECT_TRUE(gate.Stop());
  EXPECT_FALSE(held.get());
  // Stop releases the held Enter, so the parked count falls back to 0.
  EXPECT_EQ(gate.Workers().parked, 0);
  gate.WorkerEnded();
}

}  // namespace
}  // namespace marrowfin::pipeline
