/*
 * Shows the start-up splash, a fixed, frameless, top-most window with a picture, a status label
 * and a 0..100 progress bar. SetStatus and SetProgress add stages to a queue. ShowWaitingStages
 * shows the stages in order, repaints at once and emits stageShown for each. When a new text comes
 * too soon, it arms the single-shot m_nextStage timer to resume the drain. Lower clears the
 * stay-on-top flag before lowering, so a later message can sit above the splash.
 */
#include "app/splash_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include "app/artwork.h"

namespace marrowfin::app {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setFixedSize(460, 334);
  auto* picture = new QLabel(this);
  picture->setGeometry(0, 0, 460, 280);
  picture->setPixmap(SplashPicture());
  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("splashStatus"));
  m_status->setGeometry(12, 284, 436, 22);
  m_progress = new QProgressBar(this);
  m_progress->setGeometry(12, 308, 436, 18);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  m_nextStage.setSingleShot(true);
  connect(&m_nextStage, &QTimer::timeout, this, &SplashWindow::ShowWaitingStages);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void SplashWindow::SetStatus(const QString& status, int progress) {
  m_pending.push_back({status, progress});
  ShowWaitingStages();
}

void SplashWindow::SetProgress(int progress) {
  // With nothing queued the shown text is reused, so only the bar moves and the stage goes through
  // at once.
  SetStatus(m_pending.empty() ? m_status->text() : m_pending.back().status, progress);
}

void SplashWindow::ShowWaitingStages() {
  while (!m_pending.empty()) {
    const Stage stage = m_pending.front();
    const bool newText = stage.status != m_status->text();
    if (newText && m_statusShown.isValid() && m_statusShown.elapsed() < m_minimumStatusMs) {
      // Waits only the remainder: with a 400 ms minimum and 320 ms elapsed, the timer fires after
      // 80 ms and the drain starts again at the same front stage.
      m_nextStage.start(m_minimumStatusMs - static_cast<int>(m_statusShown.elapsed()));
      return;
    }
    m_pending.pop_front();
    m_status->setText(stage.status);
    m_progress->setValue(stage.progress);
    // Restarted only when the text changes.
    if (newText) m_statusShown.restart();
    // Drawn now: the user-interface thread may be busy before the next event loop turn.
    if (isVisible()) repaint();
    emit stageShown(stage.status, stage.progress);
  }
}

void SplashWindow::Lower() {
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);  // hides the window
    // Clearing the flag hides a shown window, so it is shown again before it goes below the
    // others.
    if (visible) show();
  }
  lower();
}

QString SplashWindow::status() const { return m_status->text(); }
int SplashWindow::progress() const { return m_progress->value(); }

}  // namespace marrowfin::app
