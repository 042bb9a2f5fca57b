#pragma once
// Questions the program asks before it acts: the question, the way a window asks (replaceable,
// so that tests can answer instead of a user) and the program's own question box.
//
// Thread safety: user-interface thread only.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace marrowfin::app {

struct Question {
  QString title;
  QString text;
  /// The answers, one button each, in their order; the last one is the answer of closing the
  /// box (Esc).
  QStringList answers;
  /// The answer of Enter.
  int defaultAnswer = 0;
};

/// Asks question; the index of the answer given.
using Asker = std::function<int(const Question&)>;

/// The program's question box over parent; the index of the answer given.
int ShowQuestion(QWidget* parent, const Question& question);

}  // namespace marrowfin::app
