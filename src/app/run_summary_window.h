#pragma once
// The window that reports a run that has ended.
//
// Thread safety: user-interface thread only.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/run_summary.h"

class QLabel;
class QMargins;
class QPoint;
class QPushButton;
class QRect;
class QSize;

namespace marrowfin::app {

/// RunSummaryWindow: "复制完成！", the totals of the run that just ended, the items that lack
/// main pictures and the description pictures (when there are any), the list of the failed items
/// and how to run them again (when any failed), the package file (or that it was not written)
/// and "打开文件夹"; it deletes itself when closed. SummaryPresenter decides where it goes.
class RunSummaryWindow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 280;

  explicit RunSummaryWindow(const RunSummary& summary, QWidget* parent = nullptr);
  /// The texts of the three value labels, top to bottom.
  QStringList ValueTexts() const;
  /// The lines about main and description pictures (empty when there is nothing to say).
  QString PicturesText() const;
  /// The lines about the failed items (empty when none failed).
  QString FailedListText() const;
  /// The line about the package file.
  QString PackageText() const;
  QPushButton* openFolderButton() const { return m_openFolder; }
  /// "关闭", shown while the summary is docked.
  QPushButton* closeButton() const { return m_close; }
  /// Docked into the main window (a child widget, "关闭" and "打开文件夹" first, only as tall as
  /// its lines) or a window of its own; the caller gives it its parent.
  void SetDocked(bool docked);
  /// Where a window of size (frame around it) goes in the available area of a screen so that
  /// it covers nothing of the main window whose frame is beside: to its right, else to its left,
  /// else below it, else above it, kGap away and lined up with its bottom (or right) edge as
  /// far as the area allows. The window's own top left; nothing when no side has room.
  static std::optional<QPoint> PlaceBeside(const QRect& beside, const QSize& size,
                                           const QMargins& frame, const QRect& available);
  static constexpr int kGap = 6;

 signals:
  /// "打开文件夹": the folder of the package file.
  void openFolderRequested(const QString& folder);

 private:
  QLabel* m_heading;
  QLabel* m_values[3];
  QLabel* m_pictures;
  QLabel* m_failedList;
  QLabel* m_package;
  QPushButton* m_openFolder;
  QPushButton* m_close;
};

}  // namespace marrowfin::app
