#include "app/summary_presenter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

namespace marrowfin::app {

SummaryPresenter::SummaryPresenter(QWidget& owner, QScrollArea& dock)
    : QObject(&owner), m_owner(owner), m_dock(dock), m_dockMinimumHeight(dock.minimumHeight()) {
  m_dock.setVisible(false);
}

RunSummaryWindow* SummaryPresenter::Show(const RunSummary& summary) {
  // One summary at a time: the previous run's goes.
  if (m_current != nullptr) m_current->close();
  auto* window = new RunSummaryWindow(summary, &m_owner);
  window->setWindowIcon(m_owner.window()->windowIcon());
  // A docked summary goes with its dock's widget; the dock is hidden again once it is empty.
  connect(window, &QObject::destroyed, &m_dock, [this](QObject* gone) {
    // A dock that is itself going (its summary with it) is a scroll area no more: nothing to do.
    if (qobject_cast<QScrollArea*>(static_cast<QObject*>(&m_dock)) == nullptr) return;
    if (m_dock.widget() == nullptr || static_cast<QObject*>(m_dock.widget()) == gone) {
      m_dock.setVisible(false);
      m_dock.setMinimumHeight(m_dockMinimumHeight);
    }
  });
  m_current = window;
  // The main window is known only once the owner is in it; it is watched from then on.
  QWidget* mainWindow = m_owner.window();
  if (m_watched != mainWindow) {
    if (m_watched != nullptr) m_watched->removeEventFilter(this);
    mainWindow->installEventFilter(this);
    m_watched = mainWindow;
  }
  Place();
  return window;
}

bool SummaryPresenter::docked() const {
  return m_current != nullptr && m_dock.widget() == m_current;
}

void SummaryPresenter::Raise() {
  if (m_current != nullptr && !docked() && m_current->isVisible()) m_current->raise();
}

bool SummaryPresenter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
      if (watched == m_watched && m_current != nullptr) Place();
      break;
    default:
      break;
  }
  return false;
}

void SummaryPresenter::Place() {
  QWidget* mainWindow = m_owner.window();
  QScreen* screen =
      mainWindow->isVisible() ? mainWindow->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect mainFrame = mainWindow->frameGeometry();
  const QRect shown = docked() ? QRect() : m_current->frameGeometry();
  // A summary the user has put somewhere else stays there while it covers nothing.
  if (!docked() && m_current->isVisible() && !shown.intersects(mainFrame)) return;
  // The summary's frame is not known before it is shown; the main window's is the best guess.
  const QMargins frame(mainWindow->geometry().left() - mainFrame.left(),
                       mainWindow->geometry().top() - mainFrame.top(),
                       mainFrame.right() - mainWindow->geometry().right(),
                       mainFrame.bottom() - mainWindow->geometry().bottom());
  const std::optional<QPoint> beside = RunSummaryWindow::PlaceBeside(
      mainFrame, m_current->size(), frame, screen->availableGeometry());
  if (!beside) {
    Dock();
    return;
  }
  Undock();
  m_current->move(*beside);
  m_current->show();
}

void SummaryPresenter::Dock() {
  if (docked()) return;
  m_current->SetDocked(true);
  // Wide enough for the summary and the scroll bar a short place shows beside it.
  m_dock.setMinimumWidth(m_current->width() + m_dock.verticalScrollBar()->sizeHint().width() +
                         2 * m_dock.frameWidth());
  // Measured while the window's layouts are settled, before the place is shown: the room the
  // window has to spare, and what the place's page holder needs at the least.
  QWidget* mainWindow = m_owner.window();
  QWidget* page = m_dock.parentWidget();
  const int spare = mainWindow->height() - mainWindow->minimumSizeHint().height();
  const int holderLeast = page->parentWidget()->minimumSizeHint().height();
  m_dock.setWidget(m_current);  // takes it as its child
  m_dock.setVisible(true);
  // As tall as the summary as far as the room allows, less what the page grows by with the place
  // shown at its least: a docked summary never makes the window taller, it scrolls instead.
  const int room = spare - std::max(0, page->minimumSizeHint().height() - holderLeast);
  const int wanted = m_current->height() + 2 * m_dock.frameWidth() - m_dockMinimumHeight;
  m_dock.setMinimumHeight(m_dockMinimumHeight + std::clamp(wanted, 0, std::max(room, 0)));
  m_current->show();
}

void SummaryPresenter::Undock() {
  if (!docked()) return;
  m_dock.takeWidget();
  m_dock.setVisible(false);
  m_dock.setMinimumHeight(m_dockMinimumHeight);
  m_current->setParent(&m_owner, Qt::Tool);
  m_current->SetDocked(false);
}

}  // namespace marrowfin::app
