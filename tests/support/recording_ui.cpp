/*
 * Records every UI request under one mutex, in the order the requests arrive. It also parses the
 * log's date-time prefix so tests can read lines without it. The readers copy the recorded lists
 * under the lock and do the parsing and GBK conversion on the copy.
 */
#include "support/recording_ui.h"

#include <array>

#include "text/gbk.h"

namespace marrowfin::testing {

std::size_t LogDateTimeLength(std::string_view gbkLine) {
  struct Part {
    std::string unit;
    std::size_t minDigits;
    std::size_t maxDigits;
  };
  // The units are GBK bytes so they can be compared with the raw line directly. The year takes
  // exactly four digits and every other part takes one or two.
  static const std::array<Part, 6> kParts = {{{GBK("年"), 4, 4},
                                              {GBK("月"), 1, 2},
                                              {GBK("日"), 1, 2},
                                              {GBK("时"), 1, 2},
                                              {GBK("分"), 1, 2},
                                              {GBK("秒"), 1, 2}}};
  constexpr std::size_t kAlwaysThere = 3;  // year, month and day
  std::size_t at = 0;
  for (std::size_t index = 0; index < kParts.size(); ++index) {
    const Part& part = kParts[index];
    std::size_t digits = at;
    while (digits < gbkLine.size() && gbkLine[digits] >= '0' && gbkLine[digits] <= '9') ++digits;
    const std::size_t count = digits - at;
    // A number of two digits may not begin with '0', so "09" fails while "0" passes.
    const bool numbered =
        count >= part.minDigits && count <= part.maxDigits && (count == 1 || gbkLine[at] != '0');
    // A mismatch in year, month or day means there is no date at all, so the result is 0. From the
    // hour on, the date-time ends where the first missing part begins. For example, "2014年4月3日abc"
    // stops at the hour and returns 12, which is 4+2+1+2+1+2 bytes.
    if (!numbered || gbkLine.substr(digits, part.unit.size()) != part.unit)
      return index < kAlwaysThere ? 0 : at;
    at = digits + part.unit.size();
  }
  return at;
}

void RecordingUi::ShowMessage(std::string_view text, std::string_view title, ui::MessageIcon icon) {
  std::lock_guard lock(m_mutex);
  // The texts are converted from GBK when they are recorded, so ShownMessages hands out UTF-8.
  m_messages.push_back({text::GbkToUtf8(text), text::GbkToUtf8(title), icon});
}

void RecordingUi::AppendLogLine(std::string_view line) {
  // The hook is copied out under the lock and called after the lock is released, so a hook that
  // reads the recorder (for example through RawLines) does not deadlock.
  std::function<void()> hook;
  {
    std::lock_guard lock(m_mutex);
    m_rawLines.emplace_back(line);
    hook = m_onLine;
  }
  if (hook) hook();
}

void RecordingUi::ShowSummary(int total, int succeeded, int failed) {
  std::lock_guard lock(m_mutex);
  m_summaries.push_back({total, succeeded, failed});
}

void RecordingUi::SetCountLabel(std::string_view label) {
  std::lock_guard lock(m_mutex);
  m_labels.emplace_back(label);
}

void RecordingUi::SetStartupStatus(std::string_view status, int progress) {
  std::lock_guard lock(m_mutex);
  m_statuses.emplace_back(std::string(status), progress);
}

void RecordingUi::SetLineHook(std::function<void()> hook) {
  std::lock_guard lock(m_mutex);
  m_onLine = std::move(hook);
}

std::vector<std::string> RecordingUi::RawLines() const {
  std::lock_guard lock(m_mutex);
  return m_rawLines;
}

std::vector<std::string> RecordingUi::Lines() const {
  std::vector<std::string> out;
  for (const std::string& raw : RawLines()) {
    const std::size_t length = LogDateTimeLength(raw);
    out.push_back(length == 0 ? "!NO-DATE!" + raw : raw.substr(length));
  }
  return out;
}

std::vector<std::string> RecordingUi::Messages() const {
  std::vector<std::string> out;
  for (const std::string& raw : RawLines()) {
    const std::size_t length = LogDateTimeLength(raw);
    // A line shorter than two bytes cannot end in "\r\n" and is marked bad.
    const bool ends = raw.size() >= 2 && raw.compare(raw.size() - 2, 2, "\r\n") == 0;
    if (length == 0 || !ends) {
      out.push_back("!BAD!" + text::GbkToUtf8(raw));
      continue;
    }
    // Both the prefix and the trailing "\r\n" are cut off before converting to UTF-8.
    out.push_back(text::GbkToUtf8(raw.substr(length, raw.size() - length - 2)));
  }
  return out;
}

std::vector<std::string> RecordingUi::MessagesContaining(std::string_view needle) const {
  std::vector<std::string> out;
  for (std::string& message : Messages())
    if (message.find(needle) != std::string::npos) out.push_back(std::move(message));
  return out;
}

int RecordingUi::CountMessagesContaining(std::string_view needle) const {
  return static_cast<int>(MessagesContaining(needle).size());
}

std::size_t RecordingUi::LineCount() const {
  std::lock_guard lock(m_mutex);
  return m_rawLines.size();
}

std::vector<RecordingUi::Message> RecordingUi::ShownMessages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

std::vector<RecordingUi::MessageText> RecordingUi::MessageTexts() const {
  std::vector<MessageText> out;
  for (const Message& message : ShownMessages()) out.push_back({message.text, message.title});
  return out;
}

std::vector<RecordingUi::Summary> RecordingUi::Summaries() const {
  std::lock_guard lock(m_mutex);
  return m_summaries;
}

std::vector<std::string> RecordingUi::Labels() const {
  std::lock_guard lock(m_mutex);
  return m_labels;
}

std::vector<std::pair<std::string, int>> RecordingUi::Statuses() const {
  std::lock_guard lock(m_mutex);
  return m_statuses;
}

}  // namespace marrowfin::testing
