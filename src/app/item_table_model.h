#pragma once
// The item list as a Qt table model: the four columns "名称", "价格", "宝贝地址", "ID".
//
// The model keeps a copy of the rows it last showed and brings it up to the list at most once per
// refresh interval, whatever thread changed the list, announcing appended, removed or changed
// rows as such (so the view keeps its scroll position and selection) and resetting only when the
// change has no simpler form.
//
// Thread safety: the model lives on the user-interface thread; the list's change listener it
// installs may run on any thread and only schedules a refresh. The destructor removes the
// listener and waits until no call of it can reach the model any more.
// Ownership: the list must outlive the model.

#include <QAbstractTableModel>
#include <QTimer>
#include <memory>
#include <vector>

#include "itemlist/item_list.h"

namespace marrowfin::app {

class ItemTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  /// The header widths in pixels, by column.
  static constexpr int kColumnWidths[itemlist::kColumnCount] = {500, 100, 50, 100};

  explicit ItemTableModel(itemlist::ItemList& list, QObject* parent = nullptr);
  ~ItemTableModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  /// Brings the shown rows up to the list now.
  void Refresh();
  /// True while the model announces a change of its rows: a view's selection may then still
  /// name rows by their old positions.
  bool changing() const { return m_changing; }
  /// The row of the list shown at row (empty when out of range).
  const itemlist::ItemRow* ShownRow(int row) const;

 signals:
  /// Rows were added, removed or replaced: the view's selection should be taken from the list
  /// again.
  void rowsRearranged();

 private:
  struct Link;

  itemlist::ItemList& m_list;
  std::shared_ptr<Link> m_link;
  QTimer m_refreshTimer;
  std::uint64_t m_revision = 0;
  bool m_changing = false;
  std::vector<itemlist::ItemRow> m_rows;
};

}  // namespace marrowfin::app
