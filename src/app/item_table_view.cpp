#include "app/item_table_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace marrowfin::app {

ItemTableView::ItemTableView(QWidget* parent) : QTableView(parent) {
  // Tab goes on to the next control: walking cell by cell would scroll the names out of sight.
  setTabKeyNavigation(false);
}

QModelIndex ItemTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  const QAbstractItemModel* shown = model();
  const int rows = shown != nullptr ? shown->rowCount() : 0;
  // Rows are what the list is made of: the keys of a line of text move between rows, in the
  // first column, so that the name stays in view.
  switch (cursorAction) {
    case MoveHome:
      return rows > 0 ? shown->index(0, 0) : QModelIndex();
    case MoveEnd:
      return rows > 0 ? shown->index(rows - 1, 0) : QModelIndex();
    case MoveLeft:
    case MoveRight: {
      QScrollBar* bar = horizontalScrollBar();
      bar->triggerAction(cursorAction == MoveLeft ? QAbstractSlider::SliderSingleStepSub
                                                  : QAbstractSlider::SliderSingleStepAdd);
      return currentIndex();
    }
    default: {
      const QModelIndex moved = QTableView::moveCursor(cursorAction, modifiers);
      return moved.isValid() ? moved.siblingAtColumn(0) : moved;
    }
  }
}

QItemSelectionModel::SelectionFlags ItemTableView::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
  // Ctrl with a key that moves (Ctrl+Home, Ctrl+End) selects the row it goes to, as the key alone
  // does: a current row apart from the selected one would let Delete remove a row out of sight.
  if (event != nullptr && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        if (key->modifiers() == Qt::ControlModifier)
          return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        break;
      default:
        break;
    }
  }
  return QTableView::selectionCommand(index, event);
}

void ItemTableView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex before = currentIndex();
  QTableView::keyPressEvent(event);
  // The view has put the new current row in view; the follower's next step comes after this.
  if (currentIndex() != before) emit userMoved();
}

void ItemTableView::mousePressEvent(QMouseEvent* event) {
  if (indexAt(event->position().toPoint()).isValid()) emit userMoved();
  QTableView::mousePressEvent(event);
}

}  // namespace marrowfin::app
