#pragma once
// The user-interface services of the command-line program: messages and activity-log lines go
// to a file descriptor (stderr) as UTF-8 lines, each written whole with one write. On a terminal
// a one-line progress display is kept below them; elsewhere (a log file, a pipe) the progress is
// a plain line of its own now and then, so that a log of a long run says how far it got without
// one line per redraw.
//
// Thread safety: every member may be called from any thread; one mutex orders the output.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/run_rate.h"
#include "ui/ui_services.h"

namespace marrowfin::cli {

/// The progress of a run as the display shows it.
struct Progress {
  int doneItems = 0;
  int totalItems = 0;
  int succeededItems = 0;
  int failedItems = 0;
  /// The pace of the run and its time left (unknown figures show as "—").
  pipeline::RateEstimate rate;
};

/// Off a terminal, a progress line at most this often, the first this long after the run began:
/// a short run gets none.
inline constexpr std::chrono::seconds kPlainProgressInterval{10};

class TerminalUi final : public ui::UiServices {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  /// Writes to fd; terminal: fd is a terminal, where the progress line is redrawn in place (else
  /// it is written as a plain line every kPlainProgressInterval of clock).
  TerminalUi(int fd, bool terminal, Clock clock = std::chrono::steady_clock::now);

  /// Sets what the two picture check boxes read.
  void SetPictureChoices(bool descriptionPictures, bool taobaoSpaceOnly);
  /// Writes one line of the program's own (UTF-8, without line end).
  void WriteLine(std::string_view utf8);
  /// Redraws the progress line on a terminal; elsewhere writes it as a plain line when one is due.
  /// Nothing after EndProgress.
  void ShowProgress(const Progress& progress);
  /// Removes the progress line for good (off a terminal nothing is written).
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
  const bool m_terminal;
  const Clock m_clock;
  std::mutex m_mutex;  // guards everything below and orders writes to m_fd
  bool m_showProgress = true;
  std::string m_progressLine;
  // Off a terminal: when the progress was first shown, and when its last plain line was written.
  std::optional<std::chrono::steady_clock::time_point> m_lastPlainProgress;
  bool m_descriptionPictures = false;
  bool m_taobaoSpaceOnly = false;
};

/// The display of a progress, e.g. "[12/50] 10 succeeded, 2 failed · 38 items/min · 2.1 MB/s ·
/// 4:12 left".
std::string ProgressText(const Progress& progress);

}  // namespace marrowfin::cli
