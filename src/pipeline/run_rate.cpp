#include "pipeline/run_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pipeline/run_controller.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

// Beyond this many points the oldest go even if the window is short of kWindowItems: a run that
// slow keeps at most an hour of points.
constexpr std::size_t kMaxPoints = 3600;

// Figures are formatted with the C locale's digits; every figure here is short.
template <typename... Args>
text::Text Formatted(const char* format, Args... args) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  return length > 0
             ? text::Text(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1))
             : text::Text();
}

const text::Text& Unknown() { return GBK("—"); }

}  // namespace

void RunRate::Add(Clock::time_point time, const RunSnapshot& counters, bool paused) {
  const bool holding = paused || counters.networkDown;
  // During a retry round the pass is over: what is left is the rest of the round.
  const int stage = counters.retryRound;
  const int stageItems = std::max(stage > 0 ? counters.roundItems : counters.totalItems, 0);
  const int stageDone =
      std::clamp(stage > 0 ? counters.roundItemsDone : counters.itemsDone, 0, stageItems);
  if (!m_started) {
    // Counting starts at the first sample: the items of an unfinished run taken over at the start
    // were not done at this run's pace.
    m_started = true;
    m_lastTime = time;
    m_window.push_back(m_now);
  } else {
    // A new stage starts its counts from 0; the rest of the last one was done in between.
    const int done = stage == m_stage ? stageDone - m_stageDone
                                      : std::max(m_stageItems - m_stageDone, 0) + stageDone;
    m_now.items += std::max(done, 0);
    if (counters.downloadedBytes > m_lastBytes)
      m_now.bytes += counters.downloadedBytes - m_lastBytes;
    // Only time between two samples of a running run counts: the rates are those of the work,
    // not of the user's coffee break or of the marketplace's outage.
    if (time > m_lastTime && !holding && !m_holding)
      m_now.seconds += std::chrono::duration<double>(time - m_lastTime).count();
    m_lastTime = std::max(m_lastTime, time);
    if (done > 0) m_lastItemSeconds = m_now.seconds;
  }
  m_holding = holding;
  m_stage = stage;
  m_stageItems = stageItems;
  m_stageDone = stageDone;
  m_lastBytes = std::max(m_lastBytes, counters.downloadedBytes);
  m_itemsLeft = stageItems - stageDone;

  // Why a window over the recent work: the average over the whole run settles within the first
  // items but follows a change of pace (items with many pictures, a slower marketplace) ever more
  // slowly, and a smoothed momentary rate jumps with the bursts in which five workers finish their
  // items. The window starts as the whole run's average and later covers the last minute, but
  // never fewer than kWindowItems items, so that one item more or less moves the rate by a few
  // percent at most.
  //
  // Until the first items are done the run is starting (credentials, the first answers in flight,
  // all five workers on their first items): counted in, that time would hold the rate low for
  // many items. The window starts where the first items are seen.
  if (m_window.front().items == 0) {
    m_window.assign(1, m_now);
    return;
  }
  if (m_now.seconds - m_window.back().seconds >= 1.0) m_window.push_back(m_now);
  const double windowSeconds = std::chrono::duration<double>(kWindow).count();
  while (m_window.size() > 1 && m_now.seconds - m_window[1].seconds >= windowSeconds &&
         m_now.items - m_window[1].items >= kWindowItems) {
    m_window.pop_front();
  }
  if (m_window.size() > kMaxPoints) m_window.pop_front();
}

RateEstimate RunRate::Estimate() const {
  if (!m_started || m_holding) return {};
  const Point& from = m_window.front();
  const double seconds = m_now.seconds - from.seconds;
  if (seconds < std::chrono::duration<double>(kMinSeconds).count()) return {};
  RateEstimate estimate;
  estimate.bytesPerSecond = static_cast<double>(m_now.bytes - from.bytes) / seconds;
  const std::int64_t items = m_now.items - from.items;
  if (items < kMinItems) return estimate;
  const double itemsPerSecond = static_cast<double>(items) / seconds;
  // A run that has done nothing for much longer than its items took is stuck on something the
  // window knows nothing of (one item with huge pictures, a marketplace that answers slowly):
  // its pace is unknown rather than a time left that grows with every second of waiting.
  // Once every item is done nothing is left to wait for, however long the package takes.
  const double idle = m_now.seconds - m_lastItemSeconds;
  if (m_itemsLeft > 0 &&
      idle > std::max(std::chrono::duration<double>(kWindow).count(), kStallItems / itemsPerSecond))
    return estimate;
  estimate.itemsPerMinute = itemsPerSecond * 60;
  const double secondsLeft = m_itemsLeft / itemsPerSecond;
  if (secondsLeft <= std::chrono::duration<double>(kMaxTimeLeft).count())
    estimate.timeLeft = std::chrono::seconds(std::llround(secondsLeft));
  return estimate;
}

text::Text TimeLeftText(std::optional<std::chrono::seconds> timeLeft) {
  if (!timeLeft) return Unknown();
  const long long total = std::max<long long>(timeLeft->count(), 0);
  const long long hours = total / 3600;
  const long long minutes = total / 60 % 60;
  const long long seconds = total % 60;
  return hours > 0 ? Formatted("%lld:%02lld:%02lld", hours, minutes, seconds)
                   : Formatted("%lld:%02lld", minutes, seconds);
}

text::Text ItemsPerMinuteText(std::optional<double> itemsPerMinute) {
  if (!itemsPerMinute || !std::isfinite(*itemsPerMinute) || *itemsPerMinute < 0) return Unknown();
  // Whole items from 10 on: a decimal there only flickers. 9.95 would print as "10.0".
  return *itemsPerMinute < 9.95 ? Formatted("%.1f", *itemsPerMinute)
                                : Formatted("%.0f", *itemsPerMinute);
}

text::Text DownloadRateText(std::optional<double> bytesPerSecond) {
  if (!bytesPerSecond || !std::isfinite(*bytesPerSecond) || *bytesPerSecond < 0)
    return Unknown() + " MB/s";
  if (*bytesPerSecond < 0.95e5) return Formatted("%.0f", *bytesPerSecond / 1e3) + " KB/s";
  return Formatted("%.1f", *bytesPerSecond / 1e6) + " MB/s";
}

}  // namespace marrowfin::pipeline
