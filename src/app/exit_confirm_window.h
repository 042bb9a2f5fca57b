#pragma once
// The question before the program ends.
//
// Thread safety: user-interface thread only.

#include <QDialog>

class QPushButton;

namespace marrowfin::app {

/// ExitConfirmWindow: modal, "退出程序？", 273 × 163, with "确 定" (accept) and "取 消".
class ExitConfirmWindow final : public QDialog {
  Q_OBJECT

 public:
  explicit ExitConfirmWindow(QWidget* parent = nullptr);
  QPushButton* confirmButton() const { return m_confirm; }
  QPushButton* cancelButton() const { return m_cancel; }

 private:
  QPushButton* m_confirm;
  QPushButton* m_cancel;
};

}  // namespace marrowfin::app
