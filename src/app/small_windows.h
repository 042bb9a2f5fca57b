#pragma once
// The program's small windows: the start-up splash, the exit confirmation and the run summary.
//
// Thread safety: user-interface thread only.

#include <QDialog>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace marrowfin::app {

/// SplashWindow: 460 × 334, the splash picture (460 × 280), a status line and a progress bar
/// (0..100).
class SplashWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit SplashWindow(QWidget* parent = nullptr);
  void SetStatus(const QString& status, int progress);
  void SetProgress(int progress);
  QString status() const;
  int progress() const;

 private:
  QLabel* m_status;
  QProgressBar* m_progress;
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

/// RunSummaryWindow: "复制完成！", 212 × 148, the totals of the run that just ended; it places
/// itself at the bottom right of the screen and deletes itself when closed.
class RunSummaryWindow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 212;
  static constexpr int kHeight = 148;

  RunSummaryWindow(int totalItems, int succeededItems, int failedItems, QWidget* parent = nullptr);
  /// The texts of the three value labels, top to bottom.
  QStringList ValueTexts() const;
  /// Where the window goes on a screen of the given size.
  static QPoint PlaceOn(const QSize& screen);

 private:
  QLabel* m_values[3];
};

}  // namespace marrowfin::app
