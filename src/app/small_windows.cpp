#include "app/small_windows.h"

#include <QApplication>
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
  m_status->setGeometry(12, 284, 436, 22);
  m_progress = new QProgressBar(this);
  m_progress->setGeometry(12, 308, 436, 18);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

void SplashWindow::SetStatus(const QString& status, int progress) {
  m_status->setText(status);
  m_progress->setValue(progress);
}

void SplashWindow::SetProgress(int progress) { m_progress->setValue(progress); }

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

RunSummaryWindow::RunSummaryWindow(int totalItems, int succeededItems, int failedItems,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QGBK("复制完成！"));
  setFixedSize(kWidth, kHeight);
  auto* heading = new QLabel(QGBK("复制已经完成："), this);
  heading->move(8, 8);
  heading->adjustSize();
  const QString texts[3] = {QGBK("下载总数： ") + QString::number(totalItems),
                            QGBK("成功下载： ") + QString::number(succeededItems),
                            QGBK("下载失败： ") + QString::number(failedItems)};
  for (int i = 0; i < 3; ++i) {
    m_values[i] = new QLabel(texts[i], this);
    m_values[i]->setGeometry(40, 32 + 24 * i, kWidth - 48, 24);
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(PlaceOn(screen->size()));
}

QStringList RunSummaryWindow::ValueTexts() const {
  return {m_values[0]->text(), m_values[1]->text(), m_values[2]->text()};
}

QPoint RunSummaryWindow::PlaceOn(const QSize& screen) {
  return QPoint(screen.width() - kWidth - 10, screen.height() - kHeight - 30);
}

}  // namespace marrowfin::app
