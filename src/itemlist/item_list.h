#pragma once
// The item list: the rows the user has gathered, shown in the main window and read by the
// download workers as their work queue. There is no second copy: every reader and writer goes
// through ItemList.
//
// Thread safety: every member function may be called from any thread at any time; one mutex
// guards the rows, their selection flags and the count label. The change listener and
// UiServices::SetCountLabel are called after that mutex has been released, so they may call
// back into the list; they may run on any thread, and concurrently with each other.
// Ownership: the list does not own the UiServices it is given; it must outlive the list.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::itemlist {

/// Column indices of the four cells, in the order the list shows them.
enum Column : int { kNameColumn = 0, kPriceColumn = 1, kAddressColumn = 2, kOfferIdColumn = 3 };
inline constexpr int kColumnCount = 4;

/// One item: four GBK cells, stored as given (no validation, no trimming).
struct ItemRow {
  text::Text name;
  text::Text price;
  text::Text address;
  text::Text offerId;

  friend bool operator==(const ItemRow&, const ItemRow&) = default;
};

/// Removes from rows every row whose offer id (not empty) an earlier row has too; rows without
/// id all stay. Returns how many rows went.
int DropRepeatedOffers(std::vector<ItemRow>& rows);

class ItemList {
 public:
  /// Called after a change; it receives the revision that the change produced.
  using ChangeListener = std::function<void(std::uint64_t revision)>;

  /// An empty list whose count label is "0"; ui (may be null) receives each refreshed label
  /// through SetCountLabel (the number alone; the caption "宝贝数：" stands beside it).
  explicit ItemList(ui::UiServices* ui = nullptr);
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  /// Appends one row at the end and returns its index (the previous RowCount); the count label
  /// is not refreshed.
  int AppendRow(std::string_view name, std::string_view price, std::string_view address,
                std::string_view offerId);
  /// Appends, in one step, every row of rows whose offer id is empty or not yet in the list (nor
  /// in an earlier row of rows), in their order; the count label is not refreshed. Returns how
  /// many rows were left out for an offer id already there.
  int AppendNewOffers(const std::vector<ItemRow>& rows);
  /// The number of rows.
  int RowCount() const;
  /// The cell's text; "" when row or column is out of range (-1 included).
  text::Text GetCellText(int row, int column) const;
  /// Replaces one cell; does nothing when row or column is out of range.
  void SetCellText(int row, int column, std::string_view text);
  /// Removes the row (later rows move up by one); does nothing when row is out of range.
  void DeleteRow(int row);
  /// Removes every row and sets the count label to "0".
  void DeleteAllRows();

  /// The selected row indices, ascending; empty when nothing is selected.
  std::vector<int> SelectedRows() const;
  /// Selects exactly the given rows (the user interface reports its selection here); indices
  /// out of range are ignored. Selection follows its rows when rows above them are removed.
  void SetSelectedRows(const std::vector<int>& rows);
  /// The first selected row, or -1 when nothing is selected.
  int CurrentRow() const;

  /// The first row from the top whose name equals name whole, ASCII letters compared without
  /// regard to case (two-byte characters compared exactly); -1 when there is none.
  int FindRowByName(std::string_view name) const;
  /// Deletes as many rows as are selected, each the first row from the top carrying the name of
  /// a selected row (so an upper row of the same name goes instead of the selected one), then
  /// refreshes the count label. Nothing selected: only the label is refreshed.
  void DeleteSelectedRows();
  /// Removes every row whose offer id is the empty text (spaces count as not empty), refreshes
  /// the count label and returns the remaining row count.
  int RemoveRowsWithoutId();
  /// Removes every row whose offer id (not empty) an upper row has too, so that each offer is in
  /// the list once; refreshes the count label and returns how many rows went.
  int RemoveRepeatedOffers();
  /// Removes, in one step, every row for which remove returns true (the others keep their order
  /// and selection), refreshes the count label and returns how many rows went. remove runs under
  /// the list's lock: it must not call back into the list.
  int RemoveRowsWhere(const std::function<bool(const ItemRow&)>& remove);
  /// Writes RowCount into the count label.
  void UpdateCountLabel();
  /// The count label's text: the row count at the last refresh, in decimal ("0" at start).
  text::Text countLabel() const;

  /// Replaces every row by rows in one step (an import), clears the selection and refreshes the
  /// count label; no reader sees a half-replaced list.
  void ReplaceRows(std::vector<ItemRow> rows);
  /// A copy of every row, in order, taken in one step.
  std::vector<ItemRow> Rows() const;

  /// A number that grows by at least one with every change of rows, selection or count label;
  /// a user interface may compare it with the last one it drew to batch its refreshes.
  std::uint64_t revision() const;
  /// Sets (or, with an empty function, removes) the one change listener.
  void SetChangeListener(ChangeListener listener);

 private:
  struct Entry {
    ItemRow row;
    bool selected = false;
  };
  struct Notice {
    std::uint64_t revision = 0;
    bool labelChanged = false;
    text::Text label;
    std::shared_ptr<const ChangeListener> listener;
  };

  // Each of these expects m_mutex to be held; the Notice is delivered after it is released.
  Notice ChangedLocked();
  Notice RefreshLabelLocked();
  int FindRowByNameLocked(std::string_view name) const;
  // Called without m_mutex.
  void Deliver(const Notice& notice);

  ui::UiServices* const m_ui;
  mutable std::mutex m_mutex;  // guards everything below
  std::vector<Entry> m_entries;
  text::Text m_countLabel = "0";
  std::uint64_t m_revision = 0;
  std::shared_ptr<const ChangeListener> m_listener;
};

}  // namespace marrowfin::itemlist
