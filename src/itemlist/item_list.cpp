#include "itemlist/item_list.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "ui/ui_services.h"

namespace marrowfin::itemlist {
namespace {

template <typename Row>
auto CellOf(Row& row, int column) -> decltype(&row.name) {
  switch (column) {
    case kNameColumn:
      return &row.name;
    case kPriceColumn:
      return &row.price;
    case kAddressColumn:
      return &row.address;
    case kOfferIdColumn:
      return &row.offerId;
    default:
      return nullptr;
  }
}

unsigned char FoldAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Steps by characters so that the second byte of a two-byte character, which may look like an
// ASCII letter, is compared exactly and never folded.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (text::IsLeadByte(ca)) {
      if (ca != cb) return false;
      if (i + 1 < a.size()) {
        ++i;
        if (a[i] != b[i]) return false;
      }
      continue;
    }
    if (FoldAscii(ca) != FoldAscii(cb)) return false;
  }
  return true;
}

// True for a row whose offer id was seen before (it is noted as seen otherwise): rows are told
// apart by their offer id alone, and a row without one is never a repeat.
class RepeatedOffers {
 public:
  bool operator()(const ItemRow& row) {
    return !row.offerId.empty() && !m_seen.insert(row.offerId).second;
  }

 private:
  std::set<text::Text> m_seen;
};

}  // namespace

int DropRepeatedOffers(std::vector<ItemRow>& rows) {
  RepeatedOffers repeated;
  // remove_if visits the rows from the first on, so the first of each offer stays.
  const auto kept = std::remove_if(rows.begin(), rows.end(), std::ref(repeated));
  const auto dropped = static_cast<int>(rows.end() - kept);
  rows.erase(kept, rows.end());
  return dropped;
}

ItemList::ItemList(ui::UiServices* ui) : m_ui(ui) {}

ItemList::Notice ItemList::ChangedLocked() {
  Notice notice;
  notice.revision = ++m_revision;
  notice.listener = m_listener;
  return notice;
}

ItemList::Notice ItemList::RefreshLabelLocked() {
  Notice notice;
  m_countLabel = std::to_string(m_entries.size());
  notice.revision = ++m_revision;
  notice.listener = m_listener;
  notice.labelChanged = true;
  notice.label = m_countLabel;
  return notice;
}

void ItemList::Deliver(const Notice& notice) {
  if (notice.labelChanged && m_ui != nullptr) m_ui->SetCountLabel(notice.label);
  if (notice.listener && *notice.listener) (*notice.listener)(notice.revision);
}

int ItemList::AppendRow(std::string_view name, std::string_view price, std::string_view address,
                        std::string_view offerId) {
  Notice notice;
  int index;
  {
    std::lock_guard lock(m_mutex);
    index = static_cast<int>(m_entries.size());
    m_entries.push_back(Entry{
        ItemRow{text::Text(name), text::Text(price), text::Text(address), text::Text(offerId)},
        false});
    notice = ChangedLocked();
  }
  Deliver(notice);
  return index;
}

int ItemList::AppendNewOffers(const std::vector<ItemRow>& rows) {
  Notice notice;
  int leftOut = 0;
  {
    std::lock_guard lock(m_mutex);
    RepeatedOffers repeated;
    for (const Entry& entry : m_entries) repeated(entry.row);
    for (const ItemRow& row : rows) {
      if (repeated(row)) {
        ++leftOut;
        continue;
      }
      m_entries.push_back(Entry{row, false});
    }
    if (static_cast<int>(rows.size()) == leftOut) return leftOut;
    notice = ChangedLocked();
  }
  Deliver(notice);
  return leftOut;
}

int ItemList::RowCount() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_entries.size());
}

text::Text ItemList::GetCellText(int row, int column) const {
  std::lock_guard lock(m_mutex);
  if (row < 0 || row >= static_cast<int>(m_entries.size())) return {};
  const text::Text* cell = CellOf(m_entries[static_cast<std::size_t>(row)].row, column);
  return cell != nullptr ? *cell : text::Text();
}

void ItemList::SetCellText(int row, int column, std::string_view text) {
  Notice notice;
  {
    std::lock_guard lock(m_mutex);
    if (row < 0 || row >= static_cast<int>(m_entries.size())) return;
    text::Text* cell = CellOf(m_entries[static_cast<std::size_t>(row)].row, column);
    if (cell == nullptr) return;
    cell->assign(text);
    notice = ChangedLocked();
  }
  Deliver(notice);
}

void ItemList::DeleteRow(int row) {
  Notice notice;
  {
    std::lock_guard lock(m_mutex);
    if (row < 0 || row >= static_cast<int>(m_entries.size())) return;
    m_entries.erase(m_entries.begin() + row);
    notice = ChangedLocked();
  }
  Deliver(notice);
}

void ItemList::DeleteAllRows() {
  Notice notice;
  {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    notice = RefreshLabelLocked();
  }
  Deliver(notice);
}

std::vector<int> ItemList::SelectedRows() const {
  std::lock_guard lock(m_mutex);
  std::vector<int> rows;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].selected) rows.push_back(static_cast<int>(i));
  }
  return rows;
}

void ItemList::SetSelectedRows(const std::vector<int>& rows) {
  Notice notice;
  {
    std::lock_guard lock(m_mutex);
    for (Entry& entry : m_entries) entry.selected = false;
    for (int row : rows) {
      if (row >= 0 && row < static_cast<int>(m_entries.size())) {
        m_entries[static_cast<std::size_t>(row)].selected = true;
      }
    }
    notice = ChangedLocked();
  }
  Deliver(notice);
}

int ItemList::CurrentRow() const {
  std::lock_guard lock(m_mutex);
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].selected) return static_cast<int>(i);
  }
  return -1;
}

int ItemList::FindRowByNameLocked(std::string_view name) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (EqualIgnoringAsciiCase(m_entries[i].row.name, name)) return static_cast<int>(i);
  }
  return -1;
}

int ItemList::FindRowByName(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  return FindRowByNameLocked(name);
}

void ItemList::DeleteSelectedRows() {
  Notice notice;
  {
    // One lock for the whole command: rows appended or deleted by other threads in between
    // would otherwise make the name lookups remove rows the user never selected.
    std::lock_guard lock(m_mutex);
    std::vector<text::Text> names;
    for (const Entry& entry : m_entries) {
      if (entry.selected) names.push_back(entry.row.name);
    }
    // The deletion goes by name: the first row of that name goes, even when a lower one of the
    // same name was the one selected. Every name was taken from a row present now, so each
    // lookup finds one.
    for (const text::Text& name : names) {
      const int row = FindRowByNameLocked(name);
      if (row >= 0) m_entries.erase(m_entries.begin() + row);
    }
    notice = RefreshLabelLocked();
  }
  Deliver(notice);
}

int ItemList::RemoveRowsWithoutId() {
  Notice notice;
  int remaining;
  {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [](const Entry& entry) { return entry.row.offerId.empty(); });
    remaining = static_cast<int>(m_entries.size());
    notice = RefreshLabelLocked();
  }
  Deliver(notice);
  return remaining;
}

int ItemList::RemoveRepeatedOffers() {
  RepeatedOffers repeated;
  // The rows are visited from the top, so the upper row of each offer stays.
  return RemoveRowsWhere(std::ref(repeated));
}

int ItemList::RemoveRowsWhere(const std::function<bool(const ItemRow&)>& remove) {
  Notice notice;
  std::size_t removed;
  {
    std::lock_guard lock(m_mutex);
    removed = std::erase_if(m_entries, [&](const Entry& entry) { return remove(entry.row); });
    notice = RefreshLabelLocked();
  }
  Deliver(notice);
  return static_cast<int>(removed);
}

void ItemList::UpdateCountLabel() {
  Notice notice;
  {
    std::lock_guard lock(m_mutex);
    notice = RefreshLabelLocked();
  }
  Deliver(notice);
}

text::Text ItemList::countLabel() const {
  std::lock_guard lock(m_mutex);
  return m_countLabel;
}

void ItemList::ReplaceRows(std::vector<ItemRow> rows) {
  Notice notice;
  {
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (ItemRow& row : rows) entries.push_back(Entry{std::move(row), false});
    std::lock_guard lock(m_mutex);
    m_entries.swap(entries);
    notice = RefreshLabelLocked();
    // The old rows are freed after the lock is released, when entries goes out of scope.
  }
  Deliver(notice);
}

std::vector<ItemRow> ItemList::Rows() const {
  std::lock_guard lock(m_mutex);
  std::vector<ItemRow> rows;
  rows.reserve(m_entries.size());
  for (const Entry& entry : m_entries) rows.push_back(entry.row);
  return rows;
}

std::uint64_t ItemList::revision() const {
  std::lock_guard lock(m_mutex);
  return m_revision;
}

void ItemList::SetChangeListener(ChangeListener listener) {
  auto shared = listener ? std::make_shared<const ChangeListener>(std::move(listener)) : nullptr;
  std::lock_guard lock(m_mutex);
  m_listener = std::move(shared);
}

}  // namespace marrowfin::itemlist
