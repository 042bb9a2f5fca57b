#include "market/serving_threads.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace marrowfin::market {

ServingThreads::ServingThreads(std::size_t limit, std::atomic<long long>& tasks)
    : m_limit(std::max<std::size_t>(limit, 1)), m_tasks(tasks) {}

ServingThreads::~ServingThreads() { shutdown(); }

void ServingThreads::enqueue(std::function<void()> task) {
  ++m_tasks;
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    // Each idle thread takes one queued task; a task that no idle thread will take needs a new one.
    if (m_idle < m_queue.size() && m_threads.size() < m_limit) {
      try {
        m_threads.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        // Out of threads: the task waits for one of those there are.
      }
    }
  }
  m_wake.notify_one();
}

void ServingThreads::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    threads.swap(m_threads);
  }
  m_wake.notify_all();
  for (std::thread& thread : threads) thread.join();
}

std::size_t ServingThreads::ThreadCount() const {
  std::lock_guard lock(m_mutex);
  return m_threads.size();
}

void ServingThreads::Serve() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      ++m_idle;
      m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
      --m_idle;
      if (m_queue.empty()) return;
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    task();
  }
}

}  // namespace marrowfin::market
