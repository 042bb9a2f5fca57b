#include "market/link_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace marrowfin::market {
namespace {

using Clock = LinkBudget::Clock;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A sender that books each chunk at the moment the previous booking let it go, as the server's
// content provider does; several of them take turns in the order their chunks come due.
struct Sender {
  std::size_t left = 0;
  Clock::time_point due;
};

struct Booking {
  Clock::time_point at;
  std::size_t bytes = 0;
};

// Runs the senders to their end on one link; returns every booking in the order they went.
std::vector<Booking> RunSenders(LinkBudget& link, std::vector<Sender> senders, std::size_t chunk) {
  std::vector<Booking> bookings;
  for (;;) {
    auto next =
        std::min_element(senders.begin(), senders.end(), [](const Sender& a, const Sender& b) {
          return a.left > 0 && (b.left == 0 || a.due < b.due);
        });
    if (next == senders.end() || next->left == 0) return bookings;
    const std::size_t bytes = std::min(chunk, next->left);
    next->due = link.Book(bytes, next->due);
    next->left -= bytes;
    bookings.push_back({next->due, bytes});
  }
}

TEST(LinkBudgetTest, SendersTogetherTakeTheirBytesOverTheRate) {
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  const struct {
    double mbps;
    std::size_t bytes;  // per sender
    int senders;
    std::size_t chunk;
  } cases[] = {
      {100, 100 * 1024, 1, 16 * 1024},       // one picture over a fast line
      {100, 2000 * 1024, 1, 16 * 1024},      // a large one, many chunks
      {8, 100 * 1024, 5, 16 * 1024},         // five connections share a slow line
      {100, 100 * 1024 + 7, 40, 16 * 1024},  // forty, with a short last chunk each
      {0.5, 3000, 3, 1000},                  // fractions of a megabit, small chunks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mbps << " Mbit/s, " << c.senders << " x " << c.bytes);
    const double rate = MegabitsToBytesPerSecond(c.mbps);
    LinkBudget link(rate, c.chunk);
    const std::vector<Booking> bookings = RunSenders(
        link, std::vector<Sender>(static_cast<std::size_t>(c.senders), {c.bytes, start}), c.chunk);
    const double total = static_cast<double>(c.bytes) * c.senders;
    // The line is never idle: the last chunk goes when everything before it has had its time
    // on the line, less the burst that the idle line sent at once.
    EXPECT_NEAR(SecondsBetween(start, bookings.back().at),
                (total - static_cast<double>(c.chunk)) / rate, 1e-6);
    // At no moment has more gone than the rate allows since the start, plus one burst.
    double sent = 0;
    for (const Booking& booking : bookings) {
      sent += static_cast<double>(booking.bytes);
      EXPECT_LE(sent,
                static_cast<double>(c.chunk) + (SecondsBetween(start, booking.at) + 1e-6) * rate)
          << "ahead of the link";
    }
  }
}

TEST(LinkBudgetTest, SendersTakeTurnsSoNoneWaitsForTheOthersToFinish) {
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  LinkBudget link(MegabitsToBytesPerSecond(80), 10000);
  // Three senders book in turn; each one's next chunk waits for the others' chunks only.
  Clock::time_point due[3] = {start, start, start};
  for (int round = 0; round < 4; ++round) {
    for (Clock::time_point& at : due) at = link.Book(10000, at);
  }
  // 80 Mbit/s is 10 MB/s: each chunk takes 1 ms of the line; the twelfth chunk goes after 11.
  EXPECT_NEAR(SecondsBetween(start, due[0]), 0.009, 1e-6);
  EXPECT_NEAR(SecondsBetween(start, due[2]), 0.011, 1e-6);
}

TEST(LinkBudgetTest, AnIdleLinkSavesUpOneBurstAndNoMore) {
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  LinkBudget link(1000, 500);  // 1000 bytes a second, bursts of 500
  EXPECT_EQ(link.Book(500, start), start) << "an idle link sends a burst at once";
  EXPECT_NEAR(SecondsBetween(start, link.Book(500, start)), 0.5, 1e-9);
  // A minute of silence: the line was idle, but only one burst goes at once again.
  const Clock::time_point later = start + std::chrono::minutes(1);
  EXPECT_EQ(link.Book(500, later), later);
  EXPECT_NEAR(SecondsBetween(later, link.Book(2000, later)), 2.0, 1e-9);
  EXPECT_NEAR(SecondsBetween(later, link.Book(1, later)), 2.001, 1e-9);
}

}  // namespace
}  // namespace marrowfin::market
