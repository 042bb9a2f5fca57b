/*
 * Builds the fixed-size modal exit question: a standard question icon beside the message, with
 * confirm and cancel right-aligned below. Confirm accepts the dialog, cancel rejects it.
 */
#include "app/exit_confirm_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/qt_text.h"

namespace marrowfin::app {

ExitConfirmWindow::ExitConfirmWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QGBK("退出程序？"));
  setModal(true);
  setFixedSize(273, 163);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  auto* text = new QLabel(QGBK("你是否确定退出程序！"), this);
  m_confirm = new QPushButton(QGBK("确 定"), this);
  m_cancel = new QPushButton(QGBK("取 消"), this);
  // Enter therefore rejects; accepting needs a click on the confirm button.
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
  // Stretches above and below the message center it in the fixed height.
  layout->addStretch();
  layout->addLayout(message);
  layout->addStretch();
  layout->addLayout(buttons);
}

}  // namespace marrowfin::app
