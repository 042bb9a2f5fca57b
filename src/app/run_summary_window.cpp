#include "app/run_summary_window.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMargins>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <algorithm>

#include "app/qt_text.h"

namespace marrowfin::app {

RunSummaryWindow::RunSummaryWindow(const RunSummary& summary, QWidget* parent)
    // A tool window of the main window: it stays above it when the main window is clicked
    // (a plain window would fall behind it and show only a strip on a small screen).
    : QWidget(parent, Qt::Tool) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("runSummary"));
  setWindowTitle(QGBK("复制完成！"));
  m_heading = new QLabel(QGBK("复制已经完成："), this);
  m_heading->move(8, 8);
  m_heading->adjustSize();
  const QString texts[3] = {QGBK("下载总数： ") + QString::number(summary.totalItems),
                            QGBK("成功下载： ") + QString::number(summary.succeededItems),
                            QGBK("下载失败： ") + QString::number(summary.failedItems)};
  for (int i = 0; i < 3; ++i) m_values[i] = new QLabel(texts[i], this);

  // What did not come: said in the summary, so that no missing picture goes unseen.
  QStringList pictureLines;
  if (summary.lackingMainPictures > 0) {
    pictureLines << QGBK("缺主图： ") + QString::number(summary.lackingMainPictures) +
                        QGBK(" 个宝贝");
  }
  const pipeline::DescriptionPictureCounts& description = summary.descriptionPictures;
  if (description != pipeline::DescriptionPictureCounts{}) {
    pictureLines << QGBK("描述图片： 下载 ") + QString::number(description.downloaded) +
                        QGBK("，保留网址 ") + QString::number(description.keptRemote) +
                        QGBK("，删除 ") + QString::number(description.deleted);
  }
  m_pictures = new QLabel(pictureLines.join(QLatin1Char('\n')), this);
  m_pictures->setObjectName(QStringLiteral("summaryPictures"));
  m_pictures->setWordWrap(true);
  if (summary.lackingMainPictures > 0) m_pictures->setStyleSheet(QStringLiteral("color: #c0392b;"));

  // Where the failed items went, and the way to run them again.
  m_failedList = new QLabel(this);
  m_failedList->setObjectName(QStringLiteral("summaryFailedList"));
  m_failedList->setWordWrap(true);
  if (!summary.failedListPath.isEmpty()) {
    m_failedList->setText(QGBK("失败的宝贝已列入 ") + QFileInfo(summary.failedListPath).fileName() +
                          QGBK("；列表菜单“只保留失败的宝贝”留下它们，再生成一次即可重试。"));
    m_failedList->setToolTip(QDir::toNativeSeparators(summary.failedListPath));
  }

  // The package file by name (the whole path in the tool tip); a file that was not written is
  // said in red, whatever the numbers above say.
  const QFileInfo file(summary.packagePath);
  m_package = new QLabel(this);
  m_package->setObjectName(QStringLiteral("summaryPackage"));
  m_package->setWordWrap(true);
  m_package->setToolTip(QDir::toNativeSeparators(summary.packagePath));
  // The name goes on the line of its caption when it fits there, else on a line of its own.
  const QString name =
      m_package->fontMetrics().elidedText(file.fileName(), Qt::ElideMiddle, kWidth - 16);
  if (summary.packageWritten) {
    // The numbers above are this run's; a completed package holds more than they say.
    const QString merged = summary.mergedPackageRecords > 0
                               ? QGBK("\n合并后数据包共 ") +
                                     QString::number(summary.mergedPackageRecords) + QGBK(" 个宝贝")
                               : QString();
    m_package->setText(QGBK("数据包：") + name + merged);
  } else {
    m_package->setText(QGBK("数据包文件没有写成功：") + name);
    m_package->setStyleSheet(QStringLiteral("color: #c0392b;"));
  }

  for (QLabel* label : {m_pictures, m_failedList, m_package})
    if (label->text().isEmpty()) label->hide();

  m_openFolder = new QPushButton(QGBK("打开文件夹"), this);
  m_openFolder->setObjectName(QStringLiteral("openFolderButton"));
  m_openFolder->adjustSize();
  m_openFolder->setEnabled(file.dir().exists());
  const QString folder = file.absolutePath();
  connect(m_openFolder, &QPushButton::clicked, this,
          [this, folder] { emit openFolderRequested(folder); });
  // Docked the summary has no title bar, and so no close box.
  m_close = new QPushButton(QGBK("关闭"), this);
  m_close->setObjectName(QStringLiteral("closeSummaryButton"));
  m_close->adjustSize();
  connect(m_close, &QPushButton::clicked, this, &QWidget::close);
  SetDocked(false);
}

void RunSummaryWindow::SetDocked(bool docked) {
  // Docked, the place under the run buttons may be small: the buttons come first, where they are
  // seen without scrolling, the heading goes, and the summary is only as tall as its lines.
  m_heading->setVisible(!docked);
  m_close->setVisible(docked);
  const int buttonHeight = m_openFolder->height();
  const int valueHeight = docked ? 20 : 24;
  int y = docked ? 4 + buttonHeight + 4 : 32;
  for (QLabel* value : m_values) {
    value->setGeometry(docked ? 8 : 40, y, kWidth - 48, valueHeight);
    y += valueHeight;
  }
  y += 2;
  // These lines take the height their texts need, one under the other: a failed list's name
  // makes its note wrap over several lines, and a fixed slot would cut it at both ends. The
  // window grows downwards when all of them together need more than its usual height.
  for (QLabel* label : {m_pictures, m_failedList, m_package}) {
    if (label->text().isEmpty()) continue;
    const int height = label->heightForWidth(kWidth - 16);
    label->setGeometry(8, y, kWidth - 16, height);
    y += height + 6;
  }
  if (docked) {
    setFixedSize(kWidth, y);
    m_close->move(8, 4);
    m_openFolder->move(kWidth - 8 - m_openFolder->width(), 4);
    return;
  }
  const int height = std::max(kHeight, y + 2 + buttonHeight + 8);
  setFixedSize(kWidth, height);
  m_openFolder->move(kWidth - 8 - m_openFolder->width(), height - 8 - buttonHeight);
}

QStringList RunSummaryWindow::ValueTexts() const {
  return {m_values[0]->text(), m_values[1]->text(), m_values[2]->text()};
}

QString RunSummaryWindow::PicturesText() const { return m_pictures->text(); }

QString RunSummaryWindow::FailedListText() const { return m_failedList->text(); }

QString RunSummaryWindow::PackageText() const { return m_package->text(); }

std::optional<QPoint> RunSummaryWindow::PlaceBeside(const QRect& beside, const QSize& size,
                                                    const QMargins& frame, const QRect& available) {
  const QSize outer = size.grownBy(frame);
  // Lined up with the main window's bottom or right edge, where its run buttons are, and moved
  // along that edge into the area when the main window reaches beyond it.
  const auto along = [](int end, int length, int low, int high) {
    return std::max(low, std::min(end - length, high - length));
  };
  const int y = along(beside.bottom() + 1, outer.height(), available.top(), available.bottom() + 1);
  const int x = along(beside.right() + 1, outer.width(), available.left(), available.right() + 1);
  const QPoint sides[] = {
      {beside.right() + 1 + kGap, y},             // right
      {beside.left() - kGap - outer.width(), y},  // left
      {x, beside.bottom() + 1 + kGap},            // below
      {x, beside.top() - kGap - outer.height()},  // above
  };
  for (const QPoint& side : sides) {
    const QRect place(side, outer);
    if (available.contains(place) && !place.intersects(beside))
      return side + QPoint(frame.left(), frame.top());
  }
  return std::nullopt;
}

}  // namespace marrowfin::app
