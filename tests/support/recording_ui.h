#pragma once
// RecordingUi: user-interface services that record everything the engine asks of them, for the
// tests of every module.
//
// Messages, log lines, summaries, count labels and start-up statuses are kept in the order they
// came; the two picture check boxes answer from settable flags. The log lines can be read as
// appended (GBK) or with their date-time text taken off, where a line that lacks it (or its
// "\r\n") is marked so that the test sees it.
//
// Thread safety: every member may be called from any thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/ui_services.h"

namespace marrowfin::testing {

/// The length of the activity log's date-time text at the start of a GBK line
/// ("2014年4月3日9时5分7秒": year, month and day always, then hour, minute and second as far as
/// present, numbers without leading zeros); 0 when the line does not begin with one.
std::size_t LogDateTimeLength(std::string_view gbkLine);

class RecordingUi : public ui::UiServices {
 public:
  /// A shown message, texts in UTF-8.
  struct Message {
    std::string text;
    std::string title;
    ui::MessageIcon icon = ui::MessageIcon::kInformation;
  };
  /// A shown message's texts (UTF-8), for comparing whole lists of messages.
  struct MessageText {
    std::string text;
    std::string title;
    friend bool operator==(const MessageText&, const MessageText&) = default;
  };
  struct Summary {
    int total = 0;
    int succeeded = 0;
    int failed = 0;
  };

  void ShowMessage(std::string_view text, std::string_view title, ui::MessageIcon icon) override;
  void AppendLogLine(std::string_view line) override;
  bool DownloadDescriptionPicturesChecked() override { return downloadDescriptionPictures; }
  bool TaobaoSpaceOnlyChecked() override { return taobaoSpaceOnly; }
  void ShowSummary(int total, int succeeded, int failed) override;
  void SetCountLabel(std::string_view label) override;
  void SetStartupStatus(std::string_view status, int progress) override;
  void ProcessPendingEvents() override { ++pendingEventCalls; }

  /// Runs after every appended line, on the appending thread, outside the recorder's lock.
  void SetLineHook(std::function<void()> hook);

  /// The log lines as appended (GBK, date-time text first, "\r\n" last).
  std::vector<std::string> RawLines() const;
  /// The log lines in GBK without their date-time text, "\r\n" kept; a line that does not begin
  /// with the date-time text is kept whole with "!NO-DATE!" in front.
  std::vector<std::string> Lines() const;
  /// The log lines in UTF-8 without their date-time text and "\r\n"; a line that lacks either is
  /// kept whole (in UTF-8) with "!BAD!" in front.
  std::vector<std::string> Messages() const;
  /// The log messages (as Messages gives them) that contain needle (UTF-8), in order.
  std::vector<std::string> MessagesContaining(std::string_view needle) const;
  /// How many log messages contain needle (UTF-8).
  int CountMessagesContaining(std::string_view needle) const;
  /// The number of log lines so far.
  std::size_t LineCount() const;
  /// The messages shown, in order.
  std::vector<Message> ShownMessages() const;
  /// The texts of the messages shown, in order.
  std::vector<MessageText> MessageTexts() const;
  /// The run summaries shown, in order.
  std::vector<Summary> Summaries() const;
  /// The count labels set, as given (GBK).
  std::vector<std::string> Labels() const;
  /// The start-up statuses set (GBK) with their progress, in order.
  std::vector<std::pair<std::string, int>> Statuses() const;

  std::atomic<bool> downloadDescriptionPictures{false};
  std::atomic<bool> taobaoSpaceOnly{false};
  std::atomic<int> pendingEventCalls{0};

 private:
  mutable std::mutex m_mutex;  // guards everything below
  std::vector<std::string> m_rawLines;
  std::vector<Message> m_messages;
  std::vector<Summary> m_summaries;
  std::vector<std::string> m_labels;
  std::vector<std::pair<std::string, int>> m_statuses;
  std::function<void()> m_onLine;
};

}  // namespace marrowfin::testing
