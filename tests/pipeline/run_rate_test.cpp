#include "pipeline/run_rate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "pipeline/run_controller.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

using namespace std::chrono_literals;

// A run's counters as the display samples them every 200 ms, on a clock of the test's.
class RateFeed {
 public:
  static constexpr auto kStep = 200ms;

  RunSnapshot counters;
  bool paused = false;

  explicit RateFeed(int totalItems) { counters.totalItems = totalItems; }

  // One poll, step after the last.
  void Poll(std::chrono::milliseconds step = kStep) {
    m_now += step;
    m_rate.Add(m_now, counters, paused);
  }
  // Polls for span while the run finishes one item every itemEvery (from the first poll on) and
  // downloads bytesPerPoll each poll; check sees the estimate after each poll.
  template <typename Check>
  void Work(std::chrono::milliseconds span, std::chrono::milliseconds itemEvery,
            std::uint64_t bytesPerPoll, Check check) {
    std::chrono::milliseconds worked = 0ms;
    const int doneBefore = counters.itemsDone;
    while (worked < span) {
      worked += kStep;
      counters.itemsDone =
          std::min(doneBefore + static_cast<int>(worked / itemEvery), counters.totalItems);
      counters.downloadedBytes += bytesPerPoll;
      Poll();
      check(m_rate.Estimate());
    }
  }
  void Work(std::chrono::milliseconds span, std::chrono::milliseconds itemEvery) {
    Work(span, itemEvery, 0, [](const RateEstimate&) {});
  }
  // Polls for span without progress.
  template <typename Check>
  void Wait(std::chrono::milliseconds span, Check check) {
    for (std::chrono::milliseconds waited = 0ms; waited < span; waited += kStep) {
      Poll();
      check(m_rate.Estimate());
    }
  }
  RateEstimate Estimate() const { return m_rate.Estimate(); }
  int ItemsLeft() const { return counters.totalItems - counters.itemsDone; }

 private:
  RunRate m_rate;
  RunRate::Clock::time_point m_now;
};

bool KnowsNothing(const RateEstimate& estimate) {
  return !estimate.itemsPerMinute && !estimate.bytesPerSecond && !estimate.timeLeft;
}

TEST(RunRateTest, UnknownUntilAFewItemsThenSettlesOnThePaceOfTheWork) {
  RateFeed feed(100);
  // Three seconds of start-up without an item done, then one item every half second: 120 a
  // minute, 500 000 bytes a second all along.
  feed.Work(3s, 1h, 100'000, [](const RateEstimate& estimate) {
    EXPECT_FALSE(estimate.itemsPerMinute);
    EXPECT_FALSE(estimate.timeLeft);
  });
  bool known = false;
  feed.Work(50s, 500ms, 100'000, [&](const RateEstimate& estimate) {
    const int done = feed.counters.itemsDone;
    if (done <= RunRate::kMinItems) {
      EXPECT_FALSE(estimate.itemsPerMinute) << done;
      EXPECT_FALSE(estimate.timeLeft) << done;
      return;
    }
    known = known || estimate.timeLeft.has_value();
    // Settled from the fifth item on: the start-up is not counted in.
    if (done < 5) return;
    ASSERT_TRUE(estimate.itemsPerMinute && estimate.timeLeft && estimate.bytesPerSecond) << done;
    EXPECT_NEAR(*estimate.itemsPerMinute, 120, 120 * 0.2) << done;
    EXPECT_NEAR(static_cast<double>(estimate.timeLeft->count()), feed.ItemsLeft() / 2.0,
                feed.ItemsLeft() / 2.0 * 0.2 + 1)
        << done;
    EXPECT_EQ(DownloadRateText(estimate.bytesPerSecond), "0.5 MB/s") << done;
  });
  EXPECT_TRUE(known);
  ASSERT_EQ(feed.counters.itemsDone, 100);
  EXPECT_EQ(feed.Estimate().timeLeft, 0s);
}

TEST(RunRateTest, HeldTimeShowsNothingAndDoesNotCountAfterwards) {
  RateFeed feed(400);
  feed.Work(30s, 500ms);
  ASSERT_TRUE(feed.Estimate().timeLeft);

  // Paused by the user for five minutes, then held by a network outage for two.
  feed.paused = true;
  feed.Wait(5min, [](const RateEstimate& estimate) { EXPECT_TRUE(KnowsNothing(estimate)); });
  feed.paused = false;
  feed.Work(2s, 500ms);
  feed.counters.networkDown = true;
  feed.Wait(2min, [](const RateEstimate& estimate) { EXPECT_TRUE(KnowsNothing(estimate)); });
  feed.counters.networkDown = false;

  feed.Work(1s, 500ms);
  const RateEstimate estimate = feed.Estimate();
  ASSERT_TRUE(estimate.itemsPerMinute && estimate.timeLeft);
  EXPECT_NEAR(*estimate.itemsPerMinute, 120, 120 * 0.1);
  EXPECT_NEAR(static_cast<double>(estimate.timeLeft->count()), feed.ItemsLeft() / 2.0,
              feed.ItemsLeft() / 2.0 * 0.1);
}

TEST(RunRateTest, AStalledRunGrowsItsTimeLeftForAWhileThenItIsUnknown) {
  RateFeed feed(100);
  feed.Work(30s, 500ms);
  std::optional<std::chrono::seconds> last = feed.Estimate().timeLeft;
  ASSERT_TRUE(last);
  bool unknown = false;
  // Nothing more done, not even held: polled every ten seconds for an hour.
  for (int poll = 0; poll < 360; ++poll) {
    feed.Poll(10s);
    const RateEstimate estimate = feed.Estimate();
    // The bytes still tell how fast whatever holds the run downloads.
    EXPECT_TRUE(estimate.bytesPerSecond) << poll;
    if (!estimate.timeLeft) {
      EXPECT_FALSE(estimate.itemsPerMinute) << poll;
      unknown = true;
      continue;
    }
    EXPECT_FALSE(unknown) << "known again after unknown, poll " << poll;
    EXPECT_GE(*estimate.timeLeft, *last) << poll;
    EXPECT_LE(*estimate.timeLeft, RunRate::kMaxTimeLeft) << poll;
    last = estimate.timeLeft;
  }
  EXPECT_TRUE(unknown);
}

TEST(RunRateTest, RetryRoundsCountOnAcrossTheirStartsAndLeaveTheRestOfTheRound) {
  RateFeed feed(40);
  feed.Work(19s, 500ms);
  ASSERT_EQ(feed.counters.itemsDone, 38);
  // The last two items of the pass and the first of round 1 (of 10 items) between two polls.
  feed.counters.itemsDone = 40;
  feed.counters.retryRound = 1;
  feed.counters.roundItems = 10;
  feed.counters.roundItemsDone = 0;
  feed.Poll();
  feed.counters.roundItemsDone = 1;
  feed.Poll();
  for (int poll = 0; poll < 5; ++poll) {
    const RateEstimate estimate = feed.Estimate();
    ASSERT_TRUE(estimate.itemsPerMinute && estimate.timeLeft) << poll;
    EXPECT_NEAR(*estimate.itemsPerMinute, 120, 120 * 0.1) << poll;
    const int left = 10 - feed.counters.roundItemsDone;
    EXPECT_NEAR(static_cast<double>(estimate.timeLeft->count()), left / 2.0, 1) << poll;
    feed.counters.roundItemsDone += 1;
    feed.Poll(500ms);
  }
}

TEST(RunRateTest, FiguresAsTheyAreShown) {
  const std::string unknown = GBK("—");
  struct Case {
    std::string shown;
    std::string expected;
  };
  const Case cases[] = {
      {TimeLeftText(std::nullopt), unknown},
      {TimeLeftText(0s), "0:00"},
      {TimeLeftText(7s), "0:07"},
      {TimeLeftText(252s), "4:12"},
      {TimeLeftText(3599s), "59:59"},
      {TimeLeftText(1h), "1:00:00"},
      {TimeLeftText(1h + 5min + 3s), "1:05:03"},
      {TimeLeftText(-5s), "0:00"},
      {ItemsPerMinuteText(std::nullopt), unknown},
      {ItemsPerMinuteText(0), "0.0"},
      {ItemsPerMinuteText(4.54), "4.5"},
      {ItemsPerMinuteText(9.96), "10"},
      {ItemsPerMinuteText(38.4), "38"},
      {ItemsPerMinuteText(-1), unknown},
      {DownloadRateText(std::nullopt), unknown + " MB/s"},
      {DownloadRateText(0), "0 KB/s"},
      {DownloadRateText(48'400), "48 KB/s"},
      {DownloadRateText(94'900), "95 KB/s"},
      {DownloadRateText(95'000), "0.1 MB/s"},
      {DownloadRateText(2'140'000), "2.1 MB/s"},
      {DownloadRateText(123'456'789), "123.5 MB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
}

}  // namespace
}  // namespace marrowfin::pipeline
