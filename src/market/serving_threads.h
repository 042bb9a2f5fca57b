#pragma once
// ServingThreads: the marketplace's task queue for cpp-httplib, internal to the market module.
// The HTTP library hands it one task per accepted connection, and that task serves every request
// of the connection until it closes, so each open connection holds a thread: one kept alive
// between requests as much as one whose request hangs. Threads start when a task finds none idle,
// up to a limit, and stay until shutdown; tasks beyond the limit wait for a thread to come free.
// Starting threads on demand lets the limit be generous without every server paying for it.
//
// Thread safety: enqueue may be called from any thread; shutdown once, by the owner (the library
// calls it when its accept loop ends): it lets the threads finish every task already queued and
// joins them. The destructor shuts down when that has not happened.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace marrowfin::market {

class ServingThreads final : public httplib::TaskQueue {
 public:
  /// A queue that runs tasks on at most limit threads (at least 1); tasks counts every task
  /// enqueued and must outlive the queue.
  ServingThreads(std::size_t limit, std::atomic<long long>& tasks);
  ~ServingThreads() override;
  ServingThreads(const ServingThreads&) = delete;
  ServingThreads& operator=(const ServingThreads&) = delete;

  /// Queues task; starts a thread for it when none is idle and the limit allows. A thread that
  /// the system refuses to start leaves the task queued for the threads there are.
  void enqueue(std::function<void()> task) override;
  /// Runs what is queued to its end, then joins every thread. Harmless a second time.
  void shutdown() override;

  /// Threads started and not yet joined.
  std::size_t ThreadCount() const;

 private:
  void Serve();

  const std::size_t m_limit;
  std::atomic<long long>& m_tasks;

  mutable std::mutex m_mutex;  // guards everything below
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::thread> m_threads;
  std::size_t m_idle = 0;  // threads waiting for a task
  bool m_stopping = false;
};

}  // namespace marrowfin::market
