#pragma once
// User-interface services for the collect tests: every log line and message is recorded,
// thread-safely.

#include <mutex>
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
    std::vector<std::string> out;
    for (const std::string& raw : RawLines()) {
      const std::size_t length = DateTimeLength(raw);
      out.push_back(length == 0 ? "!NO-DATE!" + raw : raw.substr(length));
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
  // The length of the date-time text at the start of a line: numbers without leading zeros, each
  // followed by its unit, year, month and day always, hour, minute and second as far as they are
  // not zero; 0 when the line does not begin so.
  static std::size_t DateTimeLength(const std::string& line) {
    static const std::vector<std::string> kUnits = {GBK("年"), GBK("月"), GBK("日"),
                                                    GBK("时"), GBK("分"), GBK("秒")};
    std::size_t at = 0;
    for (std::size_t unit = 0; unit < kUnits.size(); ++unit) {
      std::size_t digits = at;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      const bool numbered = digits > at && (digits - at == 1 || line[at] != '0');
      if (!numbered || line.compare(digits, kUnits[unit].size(), kUnits[unit]) != 0) {
        return unit >= 3 ? at : 0;
      }
      at = digits + kUnits[unit].size();
    }
    return at;
  }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_rawLines;
  std::vector<Message> m_messages;
  std::vector<std::string> m_labels;
};

}  // namespace marrowfin::collect::testing
