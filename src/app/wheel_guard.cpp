#include "app/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace marrowfin::app {
namespace {

class WheelGuard final : public QObject {
 public:
  explicit WheelGuard(QAbstractScrollArea* area) : QObject(area), m_area(area) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* control = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Wheel || control == nullptr || control->hasFocus())
      return QObject::eventFilter(watched, event);
    // The page scrolls as if the control were not there.
    QApplication::sendEvent(m_area->viewport(), event);
    return true;
  }

 private:
  QAbstractScrollArea* m_area;
};

}  // namespace

void GuardValuesFromTheWheel(QAbstractScrollArea* area) {
  auto* guard = new WheelGuard(area);
  QList<QWidget*> controls;
  for (QComboBox* box : area->findChildren<QComboBox*>()) controls.append(box);
  for (QAbstractSpinBox* box : area->findChildren<QAbstractSpinBox*>()) controls.append(box);
  for (QWidget* control : controls) {
    // Not by the wheel: a control the wheel passes over does not take the focus.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(guard);
  }
}

}  // namespace marrowfin::app
