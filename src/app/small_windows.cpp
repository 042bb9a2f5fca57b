/*
 * Builds the program's small windows with fixed sizes and hand-placed children. SplashWindow
 * queues each status change in m_pending, and ShowWaitingStages drains the queue in order. It
 * holds back a new text until the shown one has stayed m_minimumStatusMs, and resumes through the
 * single-shot m_nextStage timer. ExitConfirmWindow maps its two buttons to accept and reject.
 * RunSummaryWindow fills its labels once from a RunSummary and reports the package's folder
 * through openFolderRequested. PlaceOn gives its spot in a screen's available area.
 */
#include "app/small_windows.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "app/artwork.h"
#include "app/qt_text.h"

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
  // Centres the window on the primary screen's available area; with no screen it stays where it
  // was made.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void SplashWindow::SetStatus(const QString& status, int progress) {
  // Every call queues, even a repeat of the shown text; the drain shows it at once unless a
  // different text is still within its minimum time.
  m_pending.push_back({status, progress});
  ShowWaitingStages();
}

void SplashWindow::SetProgress(int progress) {
  // Takes the newest queued text, so progress does not overtake a waiting status; by the time this
  // stage is at the front that text is on screen, so it never waits itself.
  SetStatus(m_pending.empty() ? m_status->text() : m_pending.back().status, progress);
}

void SplashWindow::ShowWaitingStages() {
  while (!m_pending.empty()) {
    const Stage stage = m_pending.front();
    const bool newText = stage.status != m_status->text();
    // Only a change of text waits, and never the first stage, as the clock is not yet started.
    // Example: minimum 400 ms, text shown 150 ms ago, so the timer is set for 250 ms and the stage
    // stays queued.
    if (newText && m_statusShown.isValid() && m_statusShown.elapsed() < m_minimumStatusMs) {
      m_nextStage.start(m_minimumStatusMs - static_cast<int>(m_statusShown.elapsed()));
      return;
    }
    m_pending.pop_front();
    m_status->setText(stage.status);
    m_progress->setValue(stage.progress);
    // The clock restarts only on a new text, so progress changes under one text do not lengthen
    // its time.
    if (newText) m_statusShown.restart();
    // Drawn now: the user-interface thread may be busy before the next event loop turn.
    if (isVisible()) repaint();
    emit stageShown(stage.status, stage.progress);
  }
}

void SplashWindow::Lower() {
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    // Only the first call changes the flag; later calls just lower the window.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);  // hides the window
    if (visible) show();
  }
  lower();
}

QString SplashWindow::status() const { return m_status->text(); }
int SplashWindow::progress() const { return m_progress->value(); }

ExitConfirmWindow::ExitConfirmWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QGBK("退出程序？"));
  setModal(true);
  setFixedSize(273, 163);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  auto* text = new QLabel(QGBK("你是否确定退出程序！"), this);
  m_confirm = new QPushButton(QGBK("确 定"), this);
  m_cancel = new QPushButton(QGBK("取 消"), this);
  // Cancel is the default button, so Enter rejects and leaving takes a click on confirm.
  m_cancel->setDefault(true);
  connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* message = new QHBoxLayout;
  message->addWidget(icon);
  message->addSpacing(8);
  message->addWidget(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_confirm);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addLayout(message);
  layout->addStretch();
  layout->addLayout(buttons);
}

RunSummaryWindow::RunSummaryWindow(const RunSummary& summary, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  // The window deletes itself when closed; a pointer to it is dangling after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("runSummary"));
  setWindowTitle(QGBK("复制完成！"));
  setFixedSize(kWidth, kHeight);
  auto* heading = new QLabel(QGBK("复制已经完成："), this);
  heading->move(8, 8);
  heading->adjustSize();
  const QString texts[3] = {QGBK("下载总数： ") + QString::number(summary.totalItems),
                            QGBK("成功下载： ") + QString::number(summary.succeededItems),
                            QGBK("下载失败： ") + QString::number(summary.failedItems)};
  for (int i = 0; i < 3; ++i) {
    m_values[i] = new QLabel(texts[i], this);
    // Rows 24 pixels apart from y 32 (32, 56, 80), clear of the package line at 108.
    m_values[i]->setGeometry(40, 32 + 24 * i, kWidth - 48, 24);
  }

  // The package file by name (the whole path in the tool tip); a file that was not written is
  // said in red, whatever the numbers above say.
  const QFileInfo file(summary.packagePath);
  m_package = new QLabel(this);
  m_package->setObjectName(QStringLiteral("summaryPackage"));
  m_package->setGeometry(8, 108, kWidth - 16, 40);
  m_package->setWordWrap(true);
  m_package->setToolTip(QDir::toNativeSeparators(summary.packagePath));
  // Only the file name is elided, in the middle, to the label's inner width, so its start and
  // extension stay readable.
  const QString name =
      m_package->fontMetrics().elidedText(file.fileName(), Qt::ElideMiddle, kWidth - 16);
  if (summary.packageWritten) {
    m_package->setText(QGBK("数据包：") + QStringLiteral("\n") + name);
  } else {
    m_package->setText(QGBK("数据包文件没有写成功：") + QStringLiteral("\n") + name);
    m_package->setStyleSheet(QStringLiteral("color: #c0392b;"));
  }

  m_openFolder = new QPushButton(QGBK("打开文件夹"), this);
  m_openFolder->setObjectName(QStringLiteral("openFolderButton"));
  m_openFolder->adjustSize();
  // The button's bottom-right corner sits 8 pixels in from the window's, using its size after
  // adjustSize.
  m_openFolder->move(kWidth - 8 - m_openFolder->width(), kHeight - 8 - m_openFolder->height());
  // Usable whenever the package's folder exists, whether or not the file was written.
  m_openFolder->setEnabled(file.dir().exists());
  const QString folder = file.absolutePath();
  // The folder is captured at construction and sent as it was then.
  connect(m_openFolder, &QPushButton::clicked, this,
          [this, folder] { emit openFolderRequested(folder); });
}

QStringList RunSummaryWindow::ValueTexts() const {
  return {m_values[0]->text(), m_values[1]->text(), m_values[2]->text()};
}

QString RunSummaryWindow::PackageText() const { return m_package->text(); }

QPoint RunSummaryWindow::PlaceOn(const QRect& available) {
  // Example: an available area at 0,0 of 1920 × 1040 gives 1920 − 240 − 10 = 1670 and 1040 − 190 −
  // 30 = 820.
  return QPoint(available.x() + available.width() - kWidth - 10,
                available.y() + available.height() - kHeight - 30);
}

}  // namespace marrowfin::app
