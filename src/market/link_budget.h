#pragma once
// LinkBudget: the demo marketplace's one network link, internal to the market module. Every
// answer body the server sends books its bytes here, chunk by chunk, and goes out no sooner than
// the time the booking names, so that all connections together never send faster than the link's
// rate. It is a token bucket kept as a single booked-until time: the link is booked up to
// m_bookedUntil at its rate, and a sender may run ahead of the booking by one burst.
//
// Thread safety: Book may be called from any number of threads; it takes the time as an argument
// (no clock of its own), so tests drive it with the times they choose and never sleep.

#include <chrono>
#include <cstddef>
#include <mutex>

namespace marrowfin::market {

class LinkBudget {
 public:
  using Clock = std::chrono::steady_clock;

  /// A link of bytesPerSecond (above 0) that lets a sender go burstBytes ahead of the rate.
  LinkBudget(double bytesPerSecond, std::size_t burstBytes);

  /// Books bytes on the link at now; returns when they may be sent: now when the link has room
  /// for them at once, later when earlier bookings (this sender's or any other's) fill it.
  Clock::time_point Book(std::size_t bytes, Clock::time_point now);

  double bytesPerSecond() const { return m_bytesPerSecond; }

 private:
  const double m_bytesPerSecond;
  const Clock::duration m_burst;  // the time burstBytes take at the rate

  std::mutex m_mutex;  // guards m_bookedUntil
  Clock::time_point m_bookedUntil{};
};

/// The bytes per second of a link of mbps megabits (10^6 bits) per second.
inline double MegabitsToBytesPerSecond(double mbps) { return mbps * 1e6 / 8; }

}  // namespace marrowfin::market
