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
  /// The answer of a box closed without a button (Esc, the window's close button) when it is
  /// "not now": nothing the buttons would do happens.
  static constexpr int kNotNow = -1;

  QString title;
  QString text;
  /// The answers, one button each, in their order.
  QStringList answers;
  /// The answer of Enter.
  int defaultAnswer = 0;
  /// The answer of Esc and of the window's close button: kNotNow, or the index of an answer that
  /// changes nothing (such as "取消"). Never an answer that throws work away.
  int escapeAnswer = kNotNow;
};

/// Asks question; the index of the answer given, or question.escapeAnswer when the box was
/// closed without one.
using Asker = std::function<int(const Question&)>;

/// The program's question box over parent; the index of the answer given, or
/// question.escapeAnswer for Esc and the window's close button.
int ShowQuestion(QWidget* parent, const Question& question);

}  // namespace marrowfin::app
