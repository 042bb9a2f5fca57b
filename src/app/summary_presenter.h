#pragma once
// SummaryPresenter: where the summary window of an ended run is shown. It goes beside the main
// window, where it covers none of its controls; where the screen has no such room (a maximised
// window on a small screen) it is docked into a place the run panel gives it, under the run
// buttons, and scrolls there when it needs more room than that place has. It follows the main
// window: once the main window covers it (moved, resized, maximised) it moves aside or docks, and
// a docked summary goes beside the window again once there is room. After the main window has been
// brought back from the notification area the summary is raised above it again.
//
// Thread safety: user-interface thread only. Ownership: the summary windows are the owner's
// children (so that none outlives the main window); the dock place must outlive the presenter.

#include <QObject>
#include <QPointer>

#include "app/run_summary_window.h"

class QScrollArea;
class QWidget;

namespace marrowfin::app {

class SummaryPresenter final : public QObject {
  Q_OBJECT

 public:
  /// owner is the widget in the main window the summaries belong to; dock the place, empty and
  /// hidden, a summary is docked into.
  SummaryPresenter(QWidget& owner, QScrollArea& dock);

  /// Shows summary in place of the one shown before; the new window.
  RunSummaryWindow* Show(const RunSummary& summary);
  /// Raises a summary beside the main window above it (it keeps its place when docked).
  void Raise();

  /// The summary shown, while it is open.
  RunSummaryWindow* current() const { return m_current; }
  /// Whether the summary shown is docked.
  bool docked() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();
  void Dock();
  void Undock();

  QWidget& m_owner;
  QScrollArea& m_dock;
  const int m_dockMinimumHeight;
  QPointer<QWidget> m_watched;
  QPointer<RunSummaryWindow> m_current;
};

}  // namespace marrowfin::app
