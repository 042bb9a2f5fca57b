#pragma once
// The window that reports a run that has ended.
//
// Thread safety: user-interface thread only.

#include <QString>
#include <QStringList>
#include <QWidget>

#include "pipeline/item_outcome.h"

class QLabel;
class QPoint;
class QPushButton;
class QRect;

namespace marrowfin::app {

/// What a run summary reports.
struct RunSummary {
  int totalItems = 0;
  int succeededItems = 0;
  int failedItems = 0;
  /// Whether the package file was written.
  bool packageWritten = false;
  /// The package file the run wrote (or failed to write).
  QString packagePath;
  /// The records of the package when the run completed an earlier one; 0 when it did not.
  int mergedPackageRecords = 0;
  /// Items written without some of their main pictures.
  int lackingMainPictures = 0;
  /// What became of the description pictures of the package's records.
  pipeline::DescriptionPictureCounts descriptionPictures;
  /// The list of the failed items written beside the package; empty when none failed.
  QString failedListPath;
};

/// RunSummaryWindow: "复制完成！", the totals of the run that just ended, the items that lack
/// main pictures and the description pictures (when there are any), the list of the failed items
/// and how to run them again (when any failed), the package file (or that it was not written)
/// and "打开文件夹"; it deletes itself when closed.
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
  /// Where the window goes in the available area of a screen: 10 pixels from its right edge and
  /// 30 from its bottom.
  static QPoint PlaceOn(const QRect& available);

 signals:
  /// "打开文件夹": the folder of the package file.
  void openFolderRequested(const QString& folder);

 private:
  QLabel* m_values[3];
  QLabel* m_pictures;
  QLabel* m_failedList;
  QLabel* m_package;
  QPushButton* m_openFolder;
};

}  // namespace marrowfin::app
