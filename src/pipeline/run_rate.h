#pragma once
// RunRate: how fast a packaging run goes (items a minute, bytes a second) and how long it has
// left, estimated from the run's counters as a display samples them.
//
// The estimate is "unknown" until it rests on enough work (kMinItems items and kMinSeconds of
// running time after the first items were seen done), and again while the run holds (paused, or
// waiting out a network outage): a held run makes no progress, and a time left that grows while the
// user waits tells nothing. The time a run holds is not counted, so the rates after a hold are
// those of the work.
//
// Thread safety: none; one display owns one and feeds it from one thread. The time of each
// sample is the caller's (a steady clock, or a fake one in tests).

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "text/text.h"

namespace marrowfin::pipeline {

struct RunSnapshot;

/// What RunRate knows at one moment; each figure is empty while it is not known.
struct RateEstimate {
  std::optional<double> itemsPerMinute;
  std::optional<double> bytesPerSecond;
  /// Never negative; empty rather than absurdly long (more than kMaxTimeLeft).
  std::optional<std::chrono::seconds> timeLeft;
};

class RunRate {
 public:
  using Clock = std::chrono::steady_clock;

  /// The least work an estimate rests on.
  static constexpr int kMinItems = 3;
  static constexpr std::chrono::seconds kMinSeconds{1};
  /// The rates are those of the recent work: at least this long and at least this many items.
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr int kWindowItems = 20;
  /// With nothing done for longer than kWindow and than this many items take at the window's
  /// pace, the pace and the time left are unknown.
  static constexpr double kStallItems = 5;
  /// A longer time left is shown as unknown.
  static constexpr std::chrono::hours kMaxTimeLeft{100};

  /// Takes the counters of the run at time (times never go back; an earlier one counts as the
  /// last); paused: the user holds the run (a network outage is read from the counters).
  void Add(Clock::time_point time, const RunSnapshot& counters, bool paused);
  /// The estimate after the samples so far (every figure empty before the first).
  RateEstimate Estimate() const;

 private:
  // The work counted at one moment of the run's running time (seconds, held time left out).
  struct Point {
    double seconds = 0;
    std::int64_t items = 0;
    std::uint64_t bytes = 0;
  };

  bool m_started = false;
  bool m_holding = false;
  Clock::time_point m_lastTime;
  // The stage of the last sample (0 the pass over the list, k the k-th retry round), its item
  // count and how many of them were done: the next sample counts the items done since.
  int m_stage = 0;
  int m_stageItems = 0;
  int m_stageDone = 0;
  std::uint64_t m_lastBytes = 0;
  int m_itemsLeft = 0;
  Point m_now;
  // The running time at which items were last seen done.
  double m_lastItemSeconds = 0;
  // Earlier points, at least a second of running time apart, oldest first: the window.
  std::deque<Point> m_window;
};

/// A time left as "1:05:03" (an hour or more) or "4:12"; "—" when unknown (GBK).
text::Text TimeLeftText(std::optional<std::chrono::seconds> timeLeft);
/// Items a minute as "38" (whole items from 10 on) or "4.5"; "—" when unknown (GBK).
text::Text ItemsPerMinuteText(std::optional<double> itemsPerMinute);
/// Bytes a second with their unit: megabytes (10^6 bytes) with one decimal, "2.1 MB/s", and below
/// 0.1 MB/s whole kilobytes, "48 KB/s", so that a slow line never reads "0.0"; "— MB/s" when
/// unknown (GBK).
text::Text DownloadRateText(std::optional<double> bytesPerSecond);

}  // namespace marrowfin::pipeline
