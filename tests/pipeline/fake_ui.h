#pragma once
// User-interface services for the pipeline tests: they record every log line, message and
// summary, thread-safely, and answer the two picture check boxes from settable flags.

#include <atomic>
#include <functional>
#include <mutex>
#include <regex>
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
    static const std::regex kDateTime(
        "^[0-9]{4}年[0-9]{1,2}月[0-9]{1,2}日(?:[0-9]{1,2}时(?:[0-9]{1,2}分(?:[0-9]{1,2}秒)?)?)?");
    std::vector<std::string> out;
    for (const std::string& raw : RawLines()) {
      std::string line = text::GbkToUtf8(raw);
      std::smatch match;
      const bool ends = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
      if (!ends || !std::regex_search(line, match, kDateTime)) {
        out.push_back("!BAD!" + line);
        continue;
      }
      out.push_back(line.substr(match.length(0), line.size() - match.length(0) - 2));
    }
    return out;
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
