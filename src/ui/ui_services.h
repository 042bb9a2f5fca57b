#pragma once
// What the engine needs of the user interface: messages, activity-log lines, the live picture
// check boxes, the run summary and the start-up status. The GUI implements it with Qt, the CLI on
// the terminal, the tests in memory. All texts are GBK.
//
// Thread safety: every function may be called from any thread; an implementation hands calls
// that need the user-interface thread over to it and waits for them where the contract says so.

#include <string_view>

namespace marrowfin::ui {

enum class MessageIcon { kNone, kInformation, kExclamation, kQuestion, kError };

class UiServices {
 public:
  virtual ~UiServices() = default;

  /// Shows a message modal to the whole program and returns when it is closed ("信息：" is the
  /// title of messages that have none of their own).
  virtual void ShowMessage(std::string_view text, std::string_view title,
                           MessageIcon icon = MessageIcon::kInformation) = 0;
  /// Appends one whole line (date-time text first, "\r\n" last) to the activity log.
  virtual void AppendLogLine(std::string_view line) = 0;
  /// The check box "下载描述图片到本地", read live.
  virtual bool DownloadDescriptionPicturesChecked() = 0;
  /// The check box "只下载淘宝空间图片", read live.
  virtual bool TaobaoSpaceOnlyChecked() = 0;
  /// Shows the run summary; returns once the user interface has taken it over.
  virtual void ShowSummary(int totalItems, int succeededItems, int failedItems) = 0;
  /// The item count label ("宝贝数：" + number) changed.
  virtual void SetCountLabel(std::string_view) {}
  /// Start-up status: the splash label and its progress (0..100).
  virtual void SetStartupStatus(std::string_view /*status*/, int /*progress*/) {}
  /// Lets the user interface handle what is waiting, then returns.
  virtual void ProcessPendingEvents() {}
};

}  // namespace marrowfin::ui
