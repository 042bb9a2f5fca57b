/*
 * Polls a predicate about every millisecond until a deadline. It also runs a call on its own
 * thread, whose return can be awaited with the same polling.
 */
#include "support/wait.h"

#include <thread>

namespace marrowfin::testing {

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (predicate()) return true;
    // The predicate is asked once more at the deadline, so a condition that became true during the
    // last sleep still counts.
    if (std::chrono::steady_clock::now() >= end) return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

BackgroundCall::BackgroundCall(std::function<void()> call)
    : m_thread([this, call = std::move(call)] {
        call();
        m_returned.store(true, std::memory_order_release);
      }) {}

// Joining blocks until the call returns, however long WaitReturned waited.
BackgroundCall::~BackgroundCall() { m_thread.join(); }

bool BackgroundCall::WaitReturned(std::chrono::milliseconds deadline) {
  return WaitUntil([this] { return m_returned.load(std::memory_order_acquire); }, deadline);
}

}  // namespace marrowfin::testing
