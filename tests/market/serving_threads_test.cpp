/*
 * Checks ServingThreads, which starts threads on demand up to a limit. HeldTasks makes tasks that
 * block until released, so the test can see how many run at once, how many threads exist and what
 * the shared counter records. shutdown must run every queued task and join each thread.
 */
#include "market/serving_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace marrowfin::market {
namespace {

// Tasks that report when they start and then wait until the test lets them go.
class HeldTasks {
 public:
  // Each task marks itself running, wakes waiters and then blocks on m_released. All tasks share
  // one mutex and condition variable, so Release frees them all at once.
  std::function<void()> Task() {
    return [this] {
      std::unique_lock lock(m_mutex);
      ++m_running;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_released; });
      --m_running;
      ++m_finished;
    };
  }
  /// Waits (bounded) until count tasks run at once; the number running then.
  int WaitForRunning(int count) {
    std::unique_lock lock(m_mutex);
    // The 20-second bound keeps a stuck pool from hanging the test. The count is returned even
    // when short of the target, so the EXPECT shows it.
    m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_running >= count; });
    return m_running;
  }
  void Release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  int finished() {
    std::lock_guard lock(m_mutex);
    return m_finished;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_running = 0;
  int m_finished = 0;
  bool m_released = false;
};

TEST(ServingThreadsTest, StartsAThreadForEachTaskThatFindsNoneIdle) {
  std::atomic<long long> tasks{0};
  HeldTasks held;
  ServingThreads threads(64, tasks);
  EXPECT_EQ(threads.ThreadCount(), 0U) << "no thread before there is work";
  for (int i = 0; i < 40; ++i) threads.enqueue(held.Task());
  EXPECT_EQ(held.WaitForRunning(40), 40);
  EXPECT_EQ(threads.ThreadCount(), 40U);
  EXPECT_EQ(tasks, 40);
  held.Release();
  threads.shutdown();
  EXPECT_EQ(held.finished(), 40);
  EXPECT_EQ(threads.ThreadCount(), 0U) << "every thread joined";
}

TEST(ServingThreadsTest, TasksBeyondTheLimitWaitAndShutdownRunsThem) {
  std::atomic<long long> tasks{0};
  HeldTasks held;
  ServingThreads threads(3, tasks);
  for (int i = 0; i < 10; ++i) threads.enqueue(held.Task());
  EXPECT_EQ(held.WaitForRunning(3), 3);
  EXPECT_EQ(threads.ThreadCount(), 3U);
  // The counter counts enqueued tasks, 10, even though only 3 run.
  EXPECT_EQ(tasks, 10);
  held.Release();
  threads.shutdown();
  EXPECT_EQ(held.finished(), 10) << "queued tasks run before the threads end";
  // A second shutdown must be harmless.
  threads.shutdown();
}

}  // namespace
}  // namespace marrowfin::market
