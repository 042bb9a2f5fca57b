#include "market/link_budget.h"

#include <algorithm>

namespace marrowfin::market {
namespace {

LinkBudget::Clock::duration TimeFor(double bytes, double bytesPerSecond) {
  return std::chrono::duration_cast<LinkBudget::Clock::duration>(
      std::chrono::duration<double>(bytes / bytesPerSecond));
}

}  // namespace

LinkBudget::LinkBudget(double bytesPerSecond, std::size_t burstBytes)
    : m_bytesPerSecond(bytesPerSecond),
      m_burst(TimeFor(static_cast<double>(burstBytes), bytesPerSecond)) {}

LinkBudget::Clock::time_point LinkBudget::Book(std::size_t bytes, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  // An idle link keeps no credit beyond one burst: what it did not send while idle is lost, as
  // on a real line.
  m_bookedUntil =
      std::max(m_bookedUntil, now) + TimeFor(static_cast<double>(bytes), m_bytesPerSecond);
  return std::max(now, m_bookedUntil - m_burst);
}

}  // namespace marrowfin::market
