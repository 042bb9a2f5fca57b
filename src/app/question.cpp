#include "app/question.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace marrowfin::app {

int ShowQuestion(QWidget* parent, const Question& question) {
  QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton,
                  parent);
  std::vector<QPushButton*> buttons;
  for (const QString& answer : question.answers)
    buttons.push_back(box.addButton(answer, QMessageBox::ActionRole));
  if (buttons.empty()) return -1;
  if (question.defaultAnswer >= 0 && question.defaultAnswer < static_cast<int>(buttons.size()))
    box.setDefaultButton(buttons[static_cast<std::size_t>(question.defaultAnswer)]);
  box.setEscapeButton(buttons.back());
  box.exec();
  for (std::size_t index = 0; index < buttons.size(); ++index) {
    if (box.clickedButton() == buttons[index]) return static_cast<int>(index);
  }
  return static_cast<int>(buttons.size()) - 1;
}

}  // namespace marrowfin::app
