#include "app/question.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace marrowfin::app {
namespace {

// A message box that Esc and the close button close without pressing any of its buttons: a
// plain QMessageBox presses one (its escape button, or its only button) or cannot be closed at
// all, and a button pressed that way would do what the user did not ask for.
class QuestionBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Cancel)) {
      reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

}  // namespace

int ShowQuestion(QWidget* parent, const Question& question) {
  QuestionBox box(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton,
                  parent);
  std::vector<QPushButton*> buttons;
  for (const QString& answer : question.answers)
    buttons.push_back(box.addButton(answer, QMessageBox::ActionRole));
  if (question.defaultAnswer >= 0 && question.defaultAnswer < static_cast<int>(buttons.size()))
    box.setDefaultButton(buttons[static_cast<std::size_t>(question.defaultAnswer)]);
  box.exec();
  for (std::size_t index = 0; index < buttons.size(); ++index) {
    if (box.clickedButton() == buttons[index]) return static_cast<int>(index);
  }
  return question.escapeAnswer;
}

}  // namespace marrowfin::app
