#include "support/wait.h"

#include <thread>

namespace marrowfin::test_support {

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= end) return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace marrowfin::test_support
