#pragma once
// The program's small windows: the start-up splash, the exit confirmation and the run summary.
//
// Thread safety: user-interface thread only.

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <deque>

class QLabel;
class QProgressBar;
class QPushButton;

namespace marrowfin::app {

/// SplashWindow: 460 × 334, the splash picture (460 × 280), a status line and a progress bar
/// (0..100). Each status text stays on screen for at least a minimum time, so that a stage the
/// program passes quickly can still be read; later stages wait their turn in order.
class SplashWindow final : public QWidget {
  Q_OBJECT

 public:
  /// How long a status text stays at least, unless told otherwise.
  static constexpr int kDefaultStatusMs = 400;

  explicit SplashWindow(QWidget* parent = nullptr);
  /// The least time a status text stays before the next one is shown (0: none).
  void SetMinimumStatusMs(int ms) { m_minimumStatusMs = ms; }
  /// Shows status and progress, after the stages before it.
  void SetStatus(const QString& status, int progress);
  /// Shows progress with the current (or last waiting) status.
  void SetProgress(int progress);
  /// True when every stage has been shown.
  bool settled() const { return m_pending.empty(); }
  /// No longer stays on top of other windows and goes below them, keeping what it shows (a
  /// message about the start-up must be seen above it).
  void Lower();
  QString status() const;
  int progress() const;

 signals:
  /// A stage is on screen now.
  void stageShown(const QString& status, int progress);

 private:
  struct Stage {
    QString status;
    int progress;
  };
  void ShowWaitingStages();

  QLabel* m_status;
  QProgressBar* m_progress;
  int m_minimumStatusMs = kDefaultStatusMs;
  std::deque<Stage> m_pending;
  QElapsedTimer m_statusShown;
  QTimer m_nextStage;
};

/// ExitConfirmWindow: modal, "退出程序？", 273 × 163, with "确 定" (accept) and "取 消".
class ExitConfirmWindow final : public QDialog {
  Q_OBJECT

 public:
  explicit ExitConfirmWindow(QWidget* parent = nullptr);
  QPushButton* confirmButton() const { return m_confirm; }
  QPushButton* cancelButton() const { return m_cancel; }

 private:
  QPushButton* m_confirm;
  QPushButton* m_cancel;
};

/// What a run summary reports.
struct RunSummary {
  int totalItems = 0;
  int succeededItems = 0;
  int failedItems = 0;
  /// Whether the package file was written.
  bool packageWritten = false;
  /// The package file the run wrote (or failed to write).
  QString packagePath;
};

/// RunSummaryWindow: "复制完成！", the totals of the run that just ended, the package file (or
/// that it was not written) and "打开文件夹"; it deletes itself when closed.
class RunSummaryWindow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 190;

  explicit RunSummaryWindow(const RunSummary& summary, QWidget* parent = nullptr);
  /// The texts of the three value labels, top to bottom.
  QStringList ValueTexts() const;
  /// The line about the package file.
  QString PackageText() const;
  QPushButton* openFolderButton() const { return m_openFolder; }
  /// Where the window goes in the available area of a screen: 10 pixels from its right edge and
  /// 30 from its bottom.
  static QPoint PlaceOn(const QRect& available);

 signals:
  /// "打开文件夹": the folder of the package file.
  void openFolderRequested(const QString& folder);

 private:
  QLabel* m_values[3];
  QLabel* m_package;
  QPushButton* m_openFolder;
};

}  // namespace marrowfin::app
