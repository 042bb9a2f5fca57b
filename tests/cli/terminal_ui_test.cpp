#include "cli/terminal_ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

// Everything written to the write end of a pipe, read after the writer is done.
class PipeCapture {
 public:
  PipeCapture() { EXPECT_EQ(::pipe(m_fds), 0); }
  ~PipeCapture() {
    if (m_fds[0] >= 0) ::close(m_fds[0]);
    if (m_fds[1] >= 0) ::close(m_fds[1]);
  }
  int fd() const { return m_fds[1]; }
  std::string Take() {
    ::close(m_fds[1]);
    m_fds[1] = -1;
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_fds[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int m_fds[2] = {-1, -1};
};

TEST(TerminalUiTest, LogLinesBecomeWholeUtf8Lines) {
  PipeCapture capture;
  {
    TerminalUi ui(capture.fd(), false);
    ui.AppendLogLine(text::Utf8ToGbk("2014年4月3日9时 文件写成功！\r\n"));
    ui.ShowProgress({1, 2, 1, 0});  // no progress line off a terminal
    ui.ShowMessage(text::Utf8ToGbk("请检查保存的文件名是否正确！"), text::Utf8ToGbk("提示"));
    ui.ShowSummary(3, 2, 1);
  }
  EXPECT_EQ(capture.Take(),
            "2014年4月3日9时 文件写成功！\n"
            "提示 请检查保存的文件名是否正确！\n"
            "复制已经完成： 下载总数： 3  成功下载： 2  下载失败： 1\n");
}

TEST(TerminalUiTest, ProgressLineIsClearedAroundLogLinesAndAtTheEnd) {
  PipeCapture capture;
  {
    TerminalUi ui(capture.fd(), true);
    ui.ShowProgress({3, 10, 2, 1});
    ui.AppendLogLine("line\r\n");
    ui.EndProgress();
    ui.ShowProgress({4, 10, 3, 1});  // ended: nothing more
    ui.AppendLogLine("after\r\n");
  }
  EXPECT_EQ(capture.Take(),
            "\r\x1b[K[3/10] 2 succeeded, 1 failed"
            "\r\x1b[Kline\n[3/10] 2 succeeded, 1 failed"
            "\r\x1b[K"
            "after\n");
}

TEST(TerminalUiTest, CheckBoxesReadTheChoices) {
  TerminalUi ui(-1, false);
  EXPECT_FALSE(ui.DownloadDescriptionPicturesChecked());
  ui.SetPictureChoices(true, false);
  EXPECT_TRUE(ui.DownloadDescriptionPicturesChecked());
  EXPECT_FALSE(ui.TaobaoSpaceOnlyChecked());
}

}  // namespace
}  // namespace marrowfin::cli
