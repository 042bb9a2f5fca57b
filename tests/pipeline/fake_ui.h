#pragma once
// User-interface services for the pipeline tests: they record every log line, message and
// summary, thread-safely, and answer the two picture check boxes from settable flags.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline::testing {

class FakeUi : public ui::UiServices {
 public:
  struct Message {
    std::string text;  // UTF-8
    std::string title;
  };
  struct Summary {
    int total = 0;
    int succeeded = 0;
    int failed = 0;
  };

  void ShowMessage(std::string_view text, std::string_view title, ui::MessageIcon) override {
    std::lock_guard lock(m_mutex);
    m_messages.push_back({text::GbkToUtf8(text), text::GbkToUtf8(title)});
  }
  void AppendLogLine(std::string_view line) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_mutex);
      m_rawLines.emplace_back(line);
      hook = m_onLine;
    }
    if (hook) hook();
  }
  bool DownloadDescriptionPicturesChecked() override { return downloadDescriptionPictures; }
  bool TaobaoSpaceOnlyChecked() override { return taobaoSpaceOnly; }
  void ShowSummary(int total, int succeeded, int failed) override {
    std::lock_guard lock(m_mutex);
    m_summaries.push_back({total, succeeded, failed});
  }
  void ProcessPendingEvents() override { ++pendingEventCalls; }

  /// Runs after every appended line (outside the recorder's lock).
  void SetLineHook(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_onLine = std::move(hook);
  }

  /// The lines as appended (GBK, date-time first, "\r\n" last).
  std::vector<std::string> RawLines() const {
    std::lock_guard lock(m_mutex);
    return m_rawLines;
  }
  /// The lines in UTF-8 without their date-time text and without "\r\n"; a line that does not
  /// begin with a date-time text or end in "\r\n" is kept whole and marked with "!BAD!".
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const std::string& raw : RawLines()) {
      std::string line = text::GbkToUtf8(raw);
      const std::size_t prefix = DateTimeLength(line);
      const bool ends = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
      if (!ends || prefix == std::string::npos) {
        out.push_back("!BAD!" + line);
        continue;
      }
      out.push_back(line.substr(prefix, line.size() - prefix - 2));
    }
    return out;
  }
  /// The length of the log's date-time text at the start of a UTF-8 line ("2014年4月3日9时5分7秒",
  /// trailing zero parts left out), or npos when the line does not begin with one.
  static std::size_t DateTimeLength(std::string_view line) {
    std::size_t at = 0;
    const auto part = [&](std::string_view unit, std::size_t minDigits, std::size_t maxDigits) {
      const std::size_t start = at;
      while (at < line.size() && at - start < maxDigits && line[at] >= '0' && line[at] <= '9') ++at;
      if (at - start < minDigits || line.substr(at, unit.size()) != unit) {
        at = start;
        return false;
      }
      at += unit.size();
      return true;
    };
    if (!part("年", 4, 4) || !part("月", 1, 2) || !part("日", 1, 2)) return std::string::npos;
    if (part("时", 1, 2) && part("分", 1, 2)) part("秒", 1, 2);
    return at;
  }
  std::size_t LineCount() const {
    std::lock_guard lock(m_mutex);
    return m_rawLines.size();
  }
  std::vector<Message> ShownMessages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }
  std::vector<Summary> Summaries() const {
    std::lock_guard lock(m_mutex);
    return m_summaries;
  }

  std::atomic<bool> downloadDescriptionPictures{false};
  std::atomic<bool> taobaoSpaceOnly{false};
  std::atomic<int> pendingEventCalls{0};

 private:
  mutable std::mutex m_mutex;  // guards everything below
  std::vector<std::string> m_rawLines;
  std::vector<Message> m_messages;
  std::vector<Summary> m_summaries;
  std::function<void()> m_onLine;
};

}  // namespace marrowfin::pipeline::testing
