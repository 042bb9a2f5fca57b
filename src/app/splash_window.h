#pragma once
// The start-up splash: a picture, the stage of the start-up and how far it has come.
//
// Thread safety: user-interface thread only.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <deque>

class QLabel;
class QProgressBar;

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

}  // namespace marrowfin::app
