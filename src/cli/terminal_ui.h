#pragma once
// The user-interface services of the command-line program: messages and activity-log lines go
// to a file descriptor (stderr) as UTF-8 lines, each written whole with one write; on a terminal
// a one-line progress display is kept below them.
//
// Thread safety: every member may be called from any thread; one mutex orders the output.

#include <mutex>
#include <string>
#include <string_view>

#include "ui/ui_services.h"

namespace marrowfin::cli {

/// The progress of a run as the display shows it.
struct Progress {
  int doneItems = 0;
  int totalItems = 0;
  int succeededItems = 0;
  int failedItems = 0;
};

class TerminalUi final : public ui::UiServices {
 public:
  /// Writes to fd; showProgress enables the progress line (meant for a terminal only).
  TerminalUi(int fd, bool showProgress);

  /// Sets what the two picture check boxes read.
  void SetPictureChoices(bool descriptionPictures, bool taobaoSpaceOnly);
  /// Writes one line of the program's own (UTF-8, without line end).
  void WriteLine(std::string_view utf8);
  /// Redraws the progress line (nothing when progress is off).
  void ShowProgress(const Progress& progress);
  /// Removes the progress line for good.
  void EndProgress();

  void ShowMessage(std::string_view text, std::string_view title,
                   ui::MessageIcon icon = ui::MessageIcon::kInformation) override;
  void AppendLogLine(std::string_view line) override;
  bool DownloadDescriptionPicturesChecked() override;
  bool TaobaoSpaceOnlyChecked() override;
  void ShowSummary(int totalItems, int succeededItems, int failedItems) override;

 private:
  // Writes text (whole lines, UTF-8) with the progress line cleared before and redrawn after.
  void WriteLocked(std::string_view text);

  const int m_fd;
  std::mutex m_mutex;  // guards everything below and orders writes to m_fd
  bool m_showProgress;
  std::string m_progressLine;
  bool m_descriptionPictures = false;
  bool m_taobaoSpaceOnly = false;
};

/// The display of a progress, e.g. "[12/50] 10 succeeded, 2 failed".
std::string ProgressText(const Progress& progress);

}  // namespace marrowfin::cli
