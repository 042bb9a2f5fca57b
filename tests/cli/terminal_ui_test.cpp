/*
 * Drives TerminalUi against the write end of a pipe and compares the bytes it writes, byte for
 * byte. Each UI lives in an inner scope, so it is destroyed before PipeCapture::Take closes the
 * writer and drains the reader. Log, message and title text goes in as GBK and comes back out as
 * UTF-8. A ManualClock fixes the time the UI reads, so the cadence of plain progress lines off a
 * terminal can be stepped one exact second at a time.
 */
#include "cli/terminal_ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

// Everything written to the write end of a pipe, read after the writer is done.
class PipeCapture {
 public:
  // A failed pipe leaves both descriptors at -1; EXPECT is used because a constructor cannot
  // ASSERT.
  PipeCapture() { EXPECT_EQ(::pipe(m_fds), 0); }
  ~PipeCapture() {
    if (m_fds[0] >= 0) ::close(m_fds[0]);
    if (m_fds[1] >= 0) ::close(m_fds[1]);
  }
  int fd() const { return m_fds[1]; }
  // Call once, after the UI is gone: the read loop only sees end of file once every write end in
  // this process is closed, so without the close it would block forever.
  std::string Take() {
    ::close(m_fds[1]);
    // Marks the writer closed so the destructor does not close it a second time.
    m_fds[1] = -1;
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Stops on end of file (0) or on an error (-1); whatever was read before that is kept.
    while ((n = ::read(m_fds[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int m_fds[2] = {-1, -1};
};

using namespace std::chrono_literals;

// The rate defaults to a value-initialised RateEstimate, which the terminal test shows as "—" in
// the rate, speed and time-left fields.
Progress ShownProgress(int done, int total, int succeeded, int failed,
                       pipeline::RateEstimate rate = {}) {
  Progress progress;
  progress.doneItems = done;
  progress.totalItems = total;
  progress.succeededItems = succeeded;
  progress.failedItems = failed;
  progress.rate = rate;
  return progress;
}

// A clock that stands still until the test moves it.
struct ManualClock {
  std::chrono::steady_clock::time_point now;
  TerminalUi::Clock Reader() {
    // The lambda captures this, so the ManualClock must outlive the UI that reads it; each test
    // declares the clock before the UI in the same scope.
    return [this] { return now; };
  }
};

TEST(TerminalUiTest, LogLinesBecomeWholeUtf8Lines) {
  PipeCapture capture;
  {
    ManualClock clock;
    TerminalUi ui(capture.fd(), false, clock.Reader());
    ui.AppendLogLine(text::Utf8ToGbk("2014年4月3日9时 文件写成功！\r\n"));
    // On a descriptor that is not a terminal, the first progress report starts the interval and
    // writes nothing, so no progress text appears in the expected output.
    ui.ShowProgress(ShownProgress(1, 2, 1, 0));  // off a terminal, none at the start
    ui.ShowMessage(text::Utf8ToGbk("请检查保存的文件名是否正确！"), text::Utf8ToGbk("提示"));
    ui.ShowSummary(3, 2, 1);
  }
  // The log line's "\r\n" becomes "\n", and the message is written as its title, a space, then its
  // text.
  EXPECT_EQ(capture.Take(),
            "2014年4月3日9时 文件写成功！\n"
            "提示 请检查保存的文件名是否正确！\n"
            "复制已经完成： 下载总数： 3  成功下载： 2  下载失败： 1\n");
}

TEST(TerminalUiTest, ProgressLineIsClearedAroundLogLinesAndAtTheEnd) {
  PipeCapture capture;
  {
    // The second argument is true, so the progress line is redrawn in place; no clock is given, so
    // the default one is used.
    TerminalUi ui(capture.fd(), true);
    ui.ShowProgress(ShownProgress(3, 10, 2, 1));
    ui.AppendLogLine("line\r\n");
    ui.EndProgress();
    ui.ShowProgress(ShownProgress(4, 10, 3, 1));  // ended: nothing more
    ui.AppendLogLine("after\r\n");
  }
  // "\r\x1b[K" returns to column 0 and erases the line. A log line first erases the progress line,
  // then writes itself, then redraws the progress line. EndProgress erases it once more; after
  // that, ShowProgress writes nothing and log lines are written without an erase.
  EXPECT_EQ(capture.Take(),
            "\r\x1b[K[3/10] 2 succeeded, 1 failed · — items/min · — MB/s · — left"
            "\r\x1b[Kline\n[3/10] 2 succeeded, 1 failed · — items/min · — MB/s · — left"
            "\r\x1b[K"
            "after\n");
}

TEST(TerminalUiTest, OffATerminalTheProgressIsAPlainLineEveryTenSeconds) {
  PipeCapture capture;
  {
    ManualClock clock;
    TerminalUi ui(capture.fd(), false, clock.Reader());
    // From the expected text: 38.4 shows as "38 items/min", 2'140'000 shows as "2.1 MB/s" and 252s
    // shows as "4:12 left".
    const pipeline::RateEstimate rate{38.4, 2'140'000, 252s};
    // (seconds since the first progress, items done); a line at 10 and 20 seconds only.
    const std::pair<int, int> polls[] = {{0, 0}, {4, 1}, {10, 4}, {15, 6}, {19, 8}, {20, 9}};
    // Trace: the poll at 0 s sets the start, 4 s is silent, 10 s writes [4/10], 15 s and 19 s are
    // silent, and 20 s writes [9/10].
    for (const auto& [seconds, done] : polls) {
      clock.now = std::chrono::steady_clock::time_point(std::chrono::seconds(seconds));
      ui.ShowProgress(ShownProgress(done, 10, done, 0, rate));
    }
    ui.AppendLogLine("line\r\n");
    ui.EndProgress();  // nothing at the end: the summary follows
    // Even a minute after EndProgress, a further report writes nothing.
    clock.now += 1min;
    ui.ShowProgress(ShownProgress(10, 10, 10, 0, rate));
  }
  EXPECT_EQ(capture.Take(),
            "[4/10] 4 succeeded, 0 failed · 38 items/min · 2.1 MB/s · 4:12 left\n"
            "[9/10] 9 succeeded, 0 failed · 38 items/min · 2.1 MB/s · 4:12 left\n"
            "line\n");
}

TEST(TerminalUiTest, CheckBoxesReadTheChoices) {
  // Descriptor -1 is never written to here; only the check-box state is read. Both boxes start
  // unchecked, and SetPictureChoices' first argument sets the first box, its second the other.
  TerminalUi ui(-1, false);
  EXPECT_FALSE(ui.DownloadDescriptionPicturesChecked());
  ui.SetPictureChoices(true, false);
  EXPECT_TRUE(ui.DownloadDescriptionPicturesChecked());
  EXPECT_FALSE(ui.TaobaoSpaceOnlyChecked());
}

}  // namespace
}  // namespace marrowfin::cli
