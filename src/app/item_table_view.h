#pragma once
// ItemTableView: the table of the item list, walked by rows with the keyboard. Up and Down walk
// it; Home and End (with or without Ctrl), PageUp and PageDown go to the first, the last, or a
// page's row, selecting it (with Ctrl too); Left and Right scroll the long names sideways instead
// of moving to another cell; Tab leaves the table for the next control. Every move keeps the
// current row in view.
//
// Thread safety: user-interface thread only.

#include <QTableView>

namespace marrowfin::app {

class ItemTableView final : public QTableView {
  Q_OBJECT

 public:
  explicit ItemTableView(QWidget* parent = nullptr);

 signals:
  /// The user moved in the table (a key that moves the current row, a click on a row): from now
  /// on the view shows what the user chose, not the newest rows.
  void userMoved();

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace marrowfin::app
