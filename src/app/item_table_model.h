#pragma once
// The item list as a Qt table model: the four columns "名称", "价格", "宝贝地址", "ID", and after
// them "状态", the outcome of each item in the last completed run ("成功" or "失败：" and the
// reason). The status is the view's own: the list's rows keep their four cells. It is matched to
// rows by the offer id and address the workers read when they claimed the item, not by row
// index, so rows that moved keep theirs and rows added or edited since show none.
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
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "itemlist/item_list.h"
#include "pipeline/item_outcome.h"
#include "text/text.h"

namespace marrowfin::pipeline {
struct RunOutcome;
}

namespace marrowfin::app {

class ItemTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  /// The status column, after the list's four.
  static constexpr int kStatusColumn = itemlist::kColumnCount;
  /// The columns shown.
  static constexpr int kShownColumnCount = kStatusColumn + 1;
  /// The header widths in pixels, by column.
  static constexpr int kColumnWidths[kShownColumnCount] = {500, 100, 50, 100, 120};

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

  /// Shows the outcome of a completed run in the status column. An item that is in the list
  /// twice and succeeded once but failed once shows its failure.
  void ShowRunOutcome(const pipeline::RunOutcome& outcome);
  /// Empties the status column.
  void ClearRunOutcome();
  /// The status text of a row like row (GBK): "成功", "失败：" + the reason, or "" when the last
  /// run did not take such an item.
  text::Text StatusOf(const itemlist::ItemRow& row) const;
  /// True when the last run marked a row like row "成功".
  bool MarkedSucceeded(const itemlist::ItemRow& row) const;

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

  struct Status {
    bool succeeded = false;
    pipeline::FailureReason reason = pipeline::FailureReason::kNoAnswer;  // when failed
    int missingMainPictures = 0;                                          // when succeeded
  };
  using ItemKey = std::pair<text::Text, text::Text>;  // offer id, address
  static ItemKey KeyOf(const itemlist::ItemRow& row) { return {row.offerId, row.address}; }
  std::map<ItemKey, Status> m_statuses;
  void StatusesChanged();
};

}  // namespace marrowfin::app
