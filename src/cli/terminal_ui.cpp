/*
 * Turns GBK address and page text into what listing collection needs. The mode words map to modes
 * and back. TrimAddress, HttpForm and HostOf tidy a typed address and take its host.
 * ClassifyListAddress picks a listing kind and key. The count functions cut figures from a first
 * listing page between fixed markers. ListingPageAddress builds each page's address from a
 * ListingTarget, which holds that host, kind and key.
 */
#include "cli/terminal_ui.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

// Carriage return plus the ANSI "erase to end of line" sequence: the cursor goes back to column 0
// and the drawn progress text is wiped, so the next bytes start on a blank line.
constexpr std::string_view kClearLine = "\r\x1b[K";

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes; the loop drops what was written and writes the rest,
    // and it retries a call interrupted by a signal.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere left to report to
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A GBK text of the system as one UTF-8 line without its line end.
std::string LineOf(std::string_view gbk) {
  while (!gbk.empty() && (gbk.back() == '\n' || gbk.back() == '\r')) gbk.remove_suffix(1);
  // Trailing line ends are removed first, so each caller can add exactly one "\n": a GBK
  // "done\r\n" becomes "done".
  return text::GbkToUtf8(gbk);
}

}  // namespace

std::string ProgressText(const Progress& progress) {
  const pipeline::RateEstimate& rate = progress.rate;
  // The counters print as decimals; the rate, pace and time-left texts come from pipeline as GBK
  // and are turned into UTF-8.
  return "[" + std::to_string(progress.doneItems) + "/" + std::to_string(progress.totalItems) +
         "] " + std::to_string(progress.succeededItems) + " succeeded, " +
         std::to_string(progress.failedItems) + " failed · " +
         text::GbkToUtf8(pipeline::ItemsPerMinuteText(rate.itemsPerMinute)) + " items/min · " +
         text::GbkToUtf8(pipeline::DownloadRateText(rate.bytesPerSecond)) + " · " +
         text::GbkToUtf8(pipeline::TimeLeftText(rate.timeLeft)) + " left";
}

TerminalUi::TerminalUi(int fd, bool terminal, Clock clock)
    : m_fd(fd), m_terminal(terminal), m_clock(std::move(clock)) {}

void TerminalUi::SetPictureChoices(bool descriptionPictures, bool taobaoSpaceOnly) {
  std::lock_guard lock(m_mutex);
  m_descriptionPictures = descriptionPictures;
  m_taobaoSpaceOnly = taobaoSpaceOnly;
}

void TerminalUi::WriteLocked(std::string_view text) {
  std::string out;
  // A redraw happens only on a terminal where a progress line has been drawn. Before the first
  // ShowProgress and after EndProgress, text is written bare.
  const bool progressShown = m_terminal && m_showProgress && !m_progressLine.empty();
  if (progressShown) out += kClearLine;
  out += text;
  if (progressShown) out += m_progressLine;
  // One write per line keeps lines whole even when other processes share the descriptor.
  WriteAll(m_fd, out);
}

void TerminalUi::WriteLine(std::string_view utf8) {
  std::lock_guard lock(m_mutex);
  WriteLocked(std::string(utf8) + "\n");
}

void TerminalUi::ShowProgress(const Progress& progress) {
  std::lock_guard lock(m_mutex);
  if (!m_showProgress) return;
  if (m_terminal) {
    // The line is kept so that WriteLocked can redraw it after each message. It has no line end,
    // so the cursor stays on it.
    m_progressLine = ProgressText(progress);
    WriteAll(m_fd, std::string(kClearLine) + m_progressLine);
    return;
  }
  // A log gets a line only when it tells something new: none at the start (the run's own lines
  // say it began) and none at the end (the summary follows).
  const std::chrono::steady_clock::time_point now = m_clock();
  // The first call only stamps the time. With the 10 s interval, calls at 0, 4, 11, 15 and 22 s
  // write lines at 11 and 22 only.
  if (!m_lastPlainProgress) {
    m_lastPlainProgress = now;
    return;
  }
  if (now - *m_lastPlainProgress < kPlainProgressInterval) return;
  m_lastPlainProgress = now;
  WriteLocked(ProgressText(progress) + "\n");
}

void TerminalUi::EndProgress() {
  std::lock_guard lock(m_mutex);
  if (!m_showProgress) return;
  // Clearing m_showProgress also makes later ShowProgress calls return at once and stops
  // WriteLocked from redrawing.
  if (m_terminal && !m_progressLine.empty()) WriteAll(m_fd, kClearLine);
  m_progressLine.clear();
  m_showProgress = false;
}

void TerminalUi::ShowMessage(std::string_view text, std::string_view title, ui::MessageIcon) {
  std::lock_guard lock(m_mutex);
  // Title and text go on one line, each stripped of its line ends; the icon is ignored.
  WriteLocked(LineOf(title) + " " + LineOf(text) + "\n");
}

void TerminalUi::AppendLogLine(std::string_view line) {
  std::lock_guard lock(m_mutex);
  WriteLocked(LineOf(line) + "\n");
}

bool TerminalUi::DownloadDescriptionPicturesChecked() {
  std::lock_guard lock(m_mutex);
  return m_descriptionPictures;
}

bool TerminalUi::TaobaoSpaceOnlyChecked() {
  std::lock_guard lock(m_mutex);
  return m_taobaoSpaceOnly;
}

void TerminalUi::ShowSummary(int totalItems, int succeededItems, int failedItems) {
  std::lock_guard lock(m_mutex);
  // The GBK labels pass through LineOf, which turns them into UTF-8; the counts follow them as
  // decimals.
  WriteLocked(LineOf(GBK("复制已经完成：")) + " " + LineOf(GBK("下载总数： ")) +
              std::to_string(totalItems) + "  " + LineOf(GBK("成功下载： ")) +
              std::to_string(succeededItems) + "  " + LineOf(GBK("下载失败： ")) +
              std::to_string(failedItems) + "\n");
}

}  // namespace marrowfin::cli
