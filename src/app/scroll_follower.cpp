#include "app/scroll_follower.h"

#include <QScrollBar>

namespace marrowfin::app {

ScrollFollower* ScrollFollower::Attach(QScrollBar* bar) { return new ScrollFollower(bar); }

ScrollFollower::ScrollFollower(QScrollBar* bar) : QObject(bar), m_bar(bar) {
  // Every move of the user's goes through a slider action; the view's own moves do not.
  connect(bar, &QScrollBar::actionTriggered, this, &ScrollFollower::OnUserAction);
  connect(bar, &QScrollBar::rangeChanged, this, &ScrollFollower::ScheduleKeepAtEnd);
  connect(bar, &QScrollBar::valueChanged, this, &ScrollFollower::ScheduleKeepAtEnd);
}

void ScrollFollower::OnUserAction() {
  // The position the action leads to is set already; the value follows it afterwards.
  m_following = m_bar->sliderPosition() >= m_bar->maximum();
}

void ScrollFollower::ScheduleKeepAtEnd() {
  // Not at once: the range and value change while the view lays out its content and sets its
  // own top line afterwards; a move in between would be undone by it (a text view does that
  // without telling). Once the view is done, the end is where the bar goes.
  if (!m_following || m_keepScheduled) return;
  m_keepScheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_keepScheduled = false;
        if (m_following && m_bar->value() != m_bar->maximum()) m_bar->setValue(m_bar->maximum());
      },
      Qt::QueuedConnection);
}

}  // namespace marrowfin::app
