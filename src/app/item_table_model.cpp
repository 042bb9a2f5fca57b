#include "app/item_table_model.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <mutex>

#include "app/qt_text.h"
#include "app/shown_name.h"
#include "pipeline/failed_items.h"
#include "pipeline/run_outcome.h"

namespace marrowfin::app {
namespace {

constexpr int kRefreshMs = 50;

const text::Text& Cell(const itemlist::ItemRow& row, int column) {
  switch (column) {
    case itemlist::kNameColumn:
      return row.name;
    case itemlist::kPriceColumn:
      return row.price;
    case itemlist::kAddressColumn:
      return row.address;
    default:
      return row.offerId;
  }
}

// A round mark of colour.
QIcon RoundMark(const QColor& colour) {
  QPixmap mark(12, 12);
  mark.fill(Qt::transparent);
  QPainter painter(&mark);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(1, 1, 10, 10);
  return QIcon(mark);
}

// The mark of an outcome: green for a success, red for a failure.
// Red for a failed item, amber for one written without some of its main pictures, else green.
QIcon OutcomeMark(bool succeeded, int missingMainPictures) {
  static const QIcon failed = RoundMark(QColor(0xc0, 0x39, 0x2b));
  static const QIcon lacking = RoundMark(QColor(0xe6, 0x7e, 0x22));
  static const QIcon done = RoundMark(QColor(0x27, 0xae, 0x60));
  if (!succeeded) return failed;
  return missingMainPictures > 0 ? lacking : done;
}

}  // namespace

// The listener's way to the model: cleared under its lock by the destructor, so a listener call
// on another thread either posts while the model is alive or finds it gone.
struct ItemTableModel::Link {
  std::mutex mutex;  // guards model and posted
  ItemTableModel* model = nullptr;
  bool posted = false;
};

ItemTableModel::ItemTableModel(itemlist::ItemList& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_link(std::make_shared<Link>()) {
  m_link->model = this;
  m_refreshTimer.setSingleShot(true);
  m_refreshTimer.setInterval(kRefreshMs);
  connect(&m_refreshTimer, &QTimer::timeout, this, &ItemTableModel::Refresh);
  m_list.SetChangeListener([link = m_link](std::uint64_t) {
    std::lock_guard lock(link->mutex);
    if (link->model == nullptr || link->posted) return;
    link->posted = true;
    QTimer* timer = &link->model->m_refreshTimer;
    QMetaObject::invokeMethod(
        timer, [timer] { timer->start(); }, Qt::QueuedConnection);
  });
  Refresh();
}

ItemTableModel::~ItemTableModel() {
  m_list.SetChangeListener({});
  std::lock_guard lock(m_link->mutex);
  m_link->model = nullptr;
}

int ItemTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ItemTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kShownColumnCount;
}

QVariant ItemTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
  const itemlist::ItemRow& row = m_rows[static_cast<std::size_t>(index.row())];
  // The outcome where the eye is: a mark before the name, the status as the name's tool tip (the
  // status column may be out of sight on a small screen).
  if (index.column() == itemlist::kNameColumn && role == Qt::DecorationRole) {
    const auto found = m_statuses.find(KeyOf(row));
    if (found == m_statuses.end()) return {};
    return OutcomeMark(found->second.succeeded, found->second.missingMainPictures);
  }
  if (index.column() == itemlist::kNameColumn && role == Qt::ToolTipRole) {
    QString tip = ShownName(row.name);
    if (const text::Text status = StatusOf(row); !status.empty())
      tip += QStringLiteral("\n") + Qs(status);
    return tip;
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  if (index.column() == kStatusColumn) return Qs(StatusOf(row));
  if (index.column() == itemlist::kNameColumn) return ShownName(row.name);
  return Qs(Cell(row, index.column()));
}

QVariant ItemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) {
    if (role == Qt::DisplayRole) return section + 1;
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  switch (section) {
    case itemlist::kNameColumn:
      return QGBK("名称");
    case itemlist::kPriceColumn:
      return QGBK("价格");
    case itemlist::kAddressColumn:
      return QGBK("宝贝地址");
    case itemlist::kOfferIdColumn:
      return QGBK("ID");
    case kStatusColumn:
      return QGBK("状态");
    default:
      return {};
  }
}

const itemlist::ItemRow* ItemTableModel::ShownRow(int row) const {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return nullptr;
  return &m_rows[static_cast<std::size_t>(row)];
}

void ItemTableModel::ShowRunOutcome(const pipeline::RunOutcome& outcome) {
  m_statuses.clear();
  for (const pipeline::ClaimedItem& item : outcome.successes)
    m_statuses[KeyOf(pipeline::RowOf(item))].succeeded = true;
  for (const pipeline::IncompleteItem& incomplete : outcome.incomplete)
    m_statuses[KeyOf(pipeline::RowOf(incomplete.item))].missingMainPictures =
        incomplete.missingMainPictures;
  // After the successes: an item listed twice that failed once shows the failure, so that
  // "只保留失败的宝贝" keeps it.
  for (const pipeline::ItemFailure& failure : outcome.failures)
    m_statuses[KeyOf(pipeline::RowOf(failure.item))] = Status{false, failure.reason};
  StatusesChanged();
}

void ItemTableModel::ClearRunOutcome() {
  if (m_statuses.empty()) return;
  m_statuses.clear();
  StatusesChanged();
}

text::Text ItemTableModel::StatusOf(const itemlist::ItemRow& row) const {
  const auto found = m_statuses.find(KeyOf(row));
  if (found == m_statuses.end()) return {};
  if (found->second.succeeded && found->second.missingMainPictures > 0)
    return GBK("成功（缺 ") + std::to_string(found->second.missingMainPictures) + GBK(" 张主图）");
  if (found->second.succeeded) return GBK("成功");
  return GBK("失败：") + pipeline::FailureReasonText(found->second.reason);
}

bool ItemTableModel::MarkedSucceeded(const itemlist::ItemRow& row) const {
  const auto found = m_statuses.find(KeyOf(row));
  return found != m_statuses.end() && found->second.succeeded;
}

void ItemTableModel::StatusesChanged() {
  if (m_rows.empty()) return;
  // The status column and the name's mark and tool tip.
  emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, kShownColumnCount - 1),
                   {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole});
}

void ItemTableModel::Refresh() {
  {
    std::lock_guard lock(m_link->mutex);
    m_link->posted = false;
  }
  // The revision is read before the rows, so a change that lands in between is seen again.
  const std::uint64_t revision = m_list.revision();
  if (revision == m_revision) return;
  m_revision = revision;
  std::vector<itemlist::ItemRow> rows = m_list.Rows();

  // The old and new rows agree on a common head and tail; what lies between is what changed.
  const std::size_t oldSize = m_rows.size();
  const std::size_t newSize = rows.size();
  std::size_t head = 0;
  while (head < oldSize && head < newSize && m_rows[head] == rows[head]) ++head;
  std::size_t tail = 0;
  while (tail < oldSize - head && tail < newSize - head &&
         m_rows[oldSize - 1 - tail] == rows[newSize - 1 - tail])
    ++tail;
  const int first = static_cast<int>(head);
  const int oldMiddle = static_cast<int>(oldSize - head - tail);
  const int newMiddle = static_cast<int>(newSize - head - tail);

  if (oldMiddle == 0 && newMiddle == 0) return;  // only the selection or the label changed
  // Outcomes belong to the rows of the run that made them: once every row is gone (cleared, or
  // replaced by an import), rows that come later were in no run, whatever items they name.
  if (oldSize > 0 && head == 0 && tail == 0) m_statuses.clear();
  m_changing = true;
  if (oldMiddle == 0) {
    beginInsertRows(QModelIndex(), first, first + newMiddle - 1);
    m_rows = std::move(rows);
    endInsertRows();
  } else if (newMiddle == 0) {
    beginRemoveRows(QModelIndex(), first, first + oldMiddle - 1);
    m_rows = std::move(rows);
    endRemoveRows();
  } else if (oldMiddle == newMiddle) {
    m_rows = std::move(rows);
    emit dataChanged(index(first, 0), index(first + newMiddle - 1, kShownColumnCount - 1));
  } else {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
  }
  m_changing = false;
  if (oldMiddle != newMiddle) emit rowsRearranged();
}

}  // namespace marrowfin::app
