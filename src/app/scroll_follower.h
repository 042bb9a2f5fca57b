#pragma once
// ScrollFollower: keeps a scroll bar at its end while new content arrives, the way a terminal
// does. It follows until the user scrolls away from the end (wheel, keys, the bar's arrows, track
// or handle) and follows again once the user scrolls back to the end. Only the user's moves
// decide: the view moves the bar by itself too (when it lays out content late, or keeps its top
// line while the range changes), and taking such a move for the user's would stop the following.
//
// Thread safety: user-interface thread only. Ownership: a child of the scroll bar it watches.

#include <QObject>

class QScrollBar;

namespace marrowfin::app {

class ScrollFollower final : public QObject {
  Q_OBJECT

 public:
  /// Follows the end of bar from now on; the follower is owned by the bar.
  static ScrollFollower* Attach(QScrollBar* bar);

  /// True while new content brings the bar to its end.
  bool following() const { return m_following; }
  /// The user has moved in the view by other means than the bar (a key, a click on a row): new
  /// content leaves the view where the user put it, until the user scrolls back to the end.
  void StopFollowing() { m_following = false; }

 private:
  explicit ScrollFollower(QScrollBar* bar);
  void OnUserAction();
  void ScheduleKeepAtEnd();

  QScrollBar* m_bar;
  bool m_following = true;
  bool m_keepScheduled = false;
};

}  // namespace marrowfin::app
