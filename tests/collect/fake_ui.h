#pragma once
// User-interface services for the collect tests: every log line and message is recorded,
// thread-safely.

#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::collect::testing {

class FakeUi : public ui::UiServices {
 public:
  struct Message {
    std::string text;  // UTF-8
    std::string title;
  };

  void ShowMessage(std::string_view text, std::string_view title, ui::MessageIcon) override {
    std::lock_guard lock(m_mutex);
    m_messages.push_back({text::GbkToUtf8(text), text::GbkToUtf8(title)});
  }
  void AppendLogLine(std::string_view line) override {
    std::lock_guard lock(m_mutex);
    m_rawLines.emplace_back(line);
  }
  bool DownloadDescriptionPicturesChecked() override { return false; }
  bool TaobaoSpaceOnlyChecked() override { return false; }
  void ShowSummary(int, int, int) override {}
  void SetCountLabel(std::string_view label) override {
    std::lock_guard lock(m_mutex);
    m_labels.emplace_back(label);
  }

  /// The lines as appended (GBK, date-time text first, "\r\n" last).
  std::vector<std::string> RawLines() const {
    std::lock_guard lock(m_mutex);
    return m_rawLines;
  }
  /// Each line as GBK without its date-time text, "\r\n" kept; a line without the date-time text
  /// in front is returned with "!NO-DATE!" in front.
  std::vector<std::string> Lines() const {
    // Numbers without leading zeros, each followed by its unit; trailing zero parts left out.
    static const std::regex kDateTime(
        "^[0-9]{4}年[0-9]{1,2}月[0-9]{1,2}日(?:[0-9]{1,2}时(?:[0-9]{1,2}分(?:[0-9]{1,2}秒)?)?)?");
    std::vector<std::string> out;
    for (const std::string& raw : RawLines()) {
      const std::string utf8 = text::GbkToUtf8(raw);
      std::smatch match;
      if (!std::regex_search(utf8, match, kDateTime)) {
        out.push_back("!NO-DATE!" + raw);
        continue;
      }
      out.push_back(text::Utf8ToGbk(utf8.substr(match.length(0))));
    }
    return out;
  }
  std::vector<Message> Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }
  std::vector<std::string> Labels() const {
    std::lock_guard lock(m_mutex);
    return m_labels;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_rawLines;
  std::vector<Message> m_messages;
  std::vector<std::string> m_labels;
};

}  // namespace marrowfin::collect::testing
