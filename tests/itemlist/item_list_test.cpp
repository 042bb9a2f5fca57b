/*
 * Exercises ItemList, a table of rows with name, price, address and offer id cells, along with its
 * selection, its count label and its change listener. The small helpers build rows from a name and
 * an id only and read back the name column. Each test then checks the rows, the selection and the
 * label text, both on the list and as pushed to a RecordingUi. A parameterised suite covers the
 * bulk edit commands. The other tests pin cell bounds, deletion with selection shifting, name
 * lookup, listener revisions, use from many threads, predicate removal and the three paths that
 * drop repeated offer ids.
 */
#include "itemlist/item_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_ui.h"

namespace marrowfin::itemlist {
namespace {

using testing::RecordingUi;

// Holds only the two cells the cases vary; Fill leaves price and address empty.
struct NamedRow {
  const char* name;
  const char* offerId;
};

// Collects the name column in row order, so a whole list can be compared with one expected vector.
std::vector<std::string> Names(const ItemList& list) {
  std::vector<std::string> names;
  for (const ItemRow& row : list.Rows()) names.push_back(row.name);
  return names;
}

// Appends at the end through AppendRow, which does not refresh the count label, so any label a
// case checks must come from its action.
void Fill(ItemList& list, const std::vector<NamedRow>& rows) {
  for (const NamedRow& row : rows) list.AppendRow(row.name, "", "", row.offerId);
}

// Chooses the bulk edit a case runs; each is expected to finish by refreshing the count label.
enum class Action { kDeleteSelected, kRemoveWithoutId, kDeleteAll };

struct EditCase {
  const char* what;
  std::vector<NamedRow> rows;
  // Indexes handed to SetSelectedRows before the action; they may be out of range, and actions
  // that ignore the selection still get one.
  std::vector<int> selected;
  Action action;
  // Names left after the action, in order; label is the count text that both the list and the UI
  // must show.
  std::vector<std::string> remaining;
  const char* label;
};

class ItemListEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(ItemListEditTest, LeavesTheExpectedRowsAndLabel) {
  const EditCase& c = GetParam();
  RecordingUi ui;
  ItemList list(&ui);
  Fill(list, c.rows);
  // kDeleteAll is run with row 1 selected to show that the selection does not limit a full clear.
  list.SetSelectedRows(c.selected);
  switch (c.action) {
    case Action::kDeleteSelected:
      list.DeleteSelectedRows();
      break;
    case Action::kRemoveWithoutId:
      // The return is compared with the number of rows kept, not removed: four rows of which only
      // d has an id must return 1, not 3.
      EXPECT_EQ(list.RemoveRowsWithoutId(), static_cast<int>(c.remaining.size()));
      break;
    case Action::kDeleteAll:
      list.DeleteAllRows();
      break;
  }
  EXPECT_EQ(Names(list), c.remaining);
  EXPECT_EQ(list.countLabel(), c.label);
  // Stops before back() is called on an empty vector, which would mean the action never pushed a
  // label to the UI.
  ASSERT_FALSE(ui.Labels().empty());
  // The last label sent to the UI must match; this is how the nothing-selected case proves the
  // label is refreshed when no row goes.
  EXPECT_EQ(ui.Labels().back(), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemListEditTest,
    ::testing::Values(
        EditCase{"clear an empty list", {}, {}, Action::kDeleteAll, {}, "0"},
        EditCase{"clear", {{"a", "1"}, {"b", "2"}}, {1}, Action::kDeleteAll, {}, "0"},
        EditCase{"three without id before one with id",
                 {{"a", ""}, {"b", ""}, {"c", ""}, {"d", "4"}},
                 {},
                 Action::kRemoveWithoutId,
                 {"d"},
                 "1"},
        EditCase{"no row has an id", {{"a", ""}, {"b", ""}}, {}, Action::kRemoveWithoutId, {}, "0"},
        EditCase{"ids of spaces count as ids, order kept",
                 {{"a", " "}, {"b", ""}, {"c", "3"}, {"d", ""}, {"e", "\xA1\xA1"}},
                 {},
                 Action::kRemoveWithoutId,
                 {"a", "c", "e"},
                 "3"},
        EditCase{"names differing in case: the upper row goes",
                 {{"Shoe", "1"}, {"sHOE", "2"}},
                 {1},
                 Action::kDeleteSelected,
                 {"sHOE"},
                 "1"},
        EditCase{"rows 2 and 4 of five",
                 {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},
                 {1, 3},
                 Action::kDeleteSelected,
                 {"a", "c", "e"},
                 "3"},
        EditCase{"both of two equal names selected",
                 {{"x", "1"}, {"y", "2"}, {"x", "3"}},
                 {0, 2},
                 Action::kDeleteSelected,
                 {"y"},
                 "1"},
        EditCase{"nothing selected still refreshes the label",
                 {{"a", "1"}, {"b", "2"}, {"c", "3"}},
                 {},
                 Action::kDeleteSelected,
                 {"a", "b", "c"},
                 "3"},
        EditCase{"selection out of range is ignored",
                 {{"a", "1"}, {"b", "2"}},
                 {-1, 2, 7},
                 Action::kDeleteSelected,
                 {"a", "b"},
                 "2"}),
    [](const ::testing::TestParamInfo<EditCase>& testCase) {
      // gtest accepts only letters, digits and underscores in a parameter name, so every other
      // byte of the description becomes '_'; the unsigned char cast keeps isalnum defined for
      // bytes above 127.
      std::string name;
      for (const char* p = testCase.param.what; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(ItemListTest, FreshListShowsZeroAndAppendDoesNotRefreshTheLabel) {
  ItemList list;
  EXPECT_EQ(list.countLabel(), "0");
  // AppendRow returns the index of the new row, 0 and then 1, and accepts a row identical to an
  // existing one.
  EXPECT_EQ(list.AppendRow("a", "1.5", "http://x/1", "1"), 0);
  EXPECT_EQ(list.AppendRow("a", "1.5", "http://x/1", "1"), 1);
  EXPECT_EQ(list.RowCount(), 2);
  // The label still shows the old count until UpdateCountLabel runs.
  EXPECT_EQ(list.countLabel(), "0");
  list.UpdateCountLabel();
  EXPECT_EQ(list.countLabel(), "2");
  // The same item twice stays two rows.
  EXPECT_EQ(list.Rows()[0], list.Rows()[1]);
}

TEST(ItemListTest, CellsOutOfRangeReadEmptyAndIgnoreWrites) {
  ItemList list;
  list.AppendRow("name", "price", "address", "id");
  // Each pair is a row and a column: {1,0} is one past the only row, and {0,4} is one past the
  // four columns indexed 0 to 3.
  const std::pair<int, int> outside[] = {{-1, 0}, {1, 0}, {5, 3}, {0, -1}, {0, 4}};
  for (auto [row, column] : outside) {
    EXPECT_EQ(list.GetCellText(row, column), "") << row << "," << column;
    list.SetCellText(row, column, "changed");
  }
  // None of the writes outside the table may touch a cell, so the single row keeps its four
  // original values.
  EXPECT_EQ(list.Rows(), (std::vector<ItemRow>{{"name", "price", "address", "id"}}));
  EXPECT_EQ(list.GetCellText(0, kNameColumn), "name");
  EXPECT_EQ(list.GetCellText(0, kPriceColumn), "price");
  EXPECT_EQ(list.GetCellText(0, kAddressColumn), "address");
  EXPECT_EQ(list.GetCellText(0, kOfferIdColumn), "id");
  // A write inside the table takes effect even when it stores the empty string.
  list.SetCellText(0, kPriceColumn, "");
  EXPECT_EQ(list.GetCellText(0, kPriceColumn), "");
}

TEST(ItemListTest, DeleteRowShiftsLaterRowsAndTheirSelection) {
  ItemList list;
  Fill(list, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  list.SetSelectedRows({2, 3});
  // With rows 2 and 3 selected, CurrentRow reports 2.
  EXPECT_EQ(list.CurrentRow(), 2);
  // Indexes past the end and -1 are ignored and leave all four rows in place.
  list.DeleteRow(9);
  list.DeleteRow(-1);
  EXPECT_EQ(list.RowCount(), 4);
  // Removing row 0 moves every later row and every selected index down by one, so the selection
  // 2,3 becomes 1,2.
  list.DeleteRow(0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{1, 2}));
  // A deleted row leaves the selection: of 1,2, row 1 goes and the old row 2 becomes 1, which now
  // holds d.
  list.DeleteRow(1);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{1}));
  EXPECT_EQ(list.GetCellText(list.CurrentRow(), kNameColumn), "d");
  // An empty selection makes CurrentRow -1, and reading a cell at row -1 gives "" without failing.
  list.SetSelectedRows({});
  EXPECT_EQ(list.CurrentRow(), -1);
  EXPECT_EQ(list.GetCellText(list.CurrentRow(), kNameColumn), "");
}

TEST(ItemListTest, FindRowByNameComparesWholeNamesFoldingOnlyAsciiLetters) {
  ItemList list;
  // "\xB0\x61" and "\xB0\x41" are two different two-byte characters whose second bytes look
  // like 'a' and 'A'. "\x80" (the euro sign) is a character of its own: the letter after it folds.
  Fill(list, {{"abc", "1"}, {"\xB0\x61x", "2"}, {"ABC", "3"}, {"\xB0\x41X", "4"}, {"\x80Q", "5"}});
  // Each pair is the searched name and the expected row, or -1; prefixes, longer names and "" find
  // nothing, while case differences in ASCII letters still match.
  const std::pair<const char*, int> cases[] = {
      {"abc", 0},       {"aBc", 0},       {"ab", -1},        {"abcd", -1}, {"", -1},
      {"\xB0\x61X", 1}, {"\xB0\x41x", 3}, {"\xB0\x62x", -1}, {"\x80q", 4},
  };
  for (auto [name, row] : cases) EXPECT_EQ(list.FindRowByName(name), row) << name;
  // Once a row with an empty name exists, "" finds it at index 5, so the empty name is matched
  // like any other whole name.
  list.AppendRow("", "", "", "");
  EXPECT_EQ(list.FindRowByName(""), 5);
}

TEST(ItemListTest, ReplaceRowsClearsSelectionAndRefreshesTheLabel) {
  RecordingUi ui;
  ItemList list(&ui);
  Fill(list, {{"old", "1"}});
  list.SetSelectedRows({0});
  // Replaces the whole contents in one call, including a row with an empty price and one with an
  // empty id.
  list.ReplaceRows({{"n1", "", "a1", "1"}, {"n2", "p", "a2", ""}});
  EXPECT_EQ(Names(list), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(list.CurrentRow(), -1);
  EXPECT_EQ(list.countLabel(), "2");
  // Only one label push: ReplaceRows refreshes once, and the earlier Fill and SetSelectedRows sent
  // none.
  EXPECT_EQ(ui.Labels(), (std::vector<std::string>{"2"}));
}

TEST(ItemListTest, ListenerSeesGrowingRevisionsAndMayCallBack) {
  ItemList list;
  std::vector<std::uint64_t> seen;
  // The listener receives the new revision after each change.
  list.SetChangeListener([&](std::uint64_t revision) {
    seen.push_back(revision);
    // Called outside the lock: reading the list here must not deadlock.
    EXPECT_EQ(list.revision(), revision);
    (void)list.RowCount();
  });
  const std::uint64_t start = list.revision();
  list.AppendRow("a", "", "", "1");
  list.SetCellText(0, kPriceColumn, "2");
  list.SetSelectedRows({0});
  list.UpdateCountLabel();
  list.DeleteRow(0);
  // Five changing calls give five notifications: an append, a cell write, a selection, a label
  // refresh and a delete each count.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_GT(seen.front(), start);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  // An empty function removes the listener; later changes still raise the revision but notify no
  // one.
  list.SetChangeListener({});
  list.AppendRow("b", "", "", "2");
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_GT(list.revision(), seen.back());
}

// Many threads use the list at once, as page readers, download workers and user commands do.
// Each row's cells are written together, so a reader must never see cells of different rows
// in one row, and the final count must add up.
TEST(ItemListConcurrencyTest, OperationsFromManyThreadsKeepRowsWhole) {
  RecordingUi ui;
  ItemList list(&ui);
  // Atomic because the listener runs on whichever thread made the change.
  std::atomic<int> notifications{0};
  list.SetChangeListener([&](std::uint64_t) { notifications.fetch_add(1); });
  constexpr int kAppenders = 3;
  constexpr int kRowsEach = 400;
  std::atomic<int> appendersLeft{kAppenders};
  std::atomic<int> torn{0};
  // Only the deleting thread writes it, and it is read after join, so a plain int is enough.
  int deleted = 0;

  auto checkRow = [&](const ItemRow& row) {
    if ("n" + row.offerId != row.name || "http://x/" + row.offerId != row.address) ++torn;
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kAppenders; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRowsEach; ++i) {
        // Ids never collide across threads: thread t uses t*400 up to t*400+399.
        const std::string id = std::to_string(t * kRowsEach + i);
        list.AppendRow("n" + id, "", "http://x/" + id, id);
        if (i % 50 == 0) list.UpdateCountLabel();
      }
      --appendersLeft;
    });
  }
  // The only thread that removes rows or selects them; the others only append at the end, so
  // the rows it counts and selects cannot move under it.
  threads.emplace_back([&] {
    // Stops once about half of the 1200 rows are gone; even rounds delete one row and odd rounds
    // delete two through a selection.
    for (int round = 0; deleted < kAppenders * kRowsEach / 2; ++round) {
      // Ends early when appending is over and fewer than two rows remain, so it cannot wait
      // forever for rows that will never come.
      if (appendersLeft == 0 && list.RowCount() < 2) break;
      // Waits while fewer than two rows exist, because the two-row selection needs both rows 0 and
      // 1.
      if (list.RowCount() < 2) continue;
      if (round % 2 == 0) {
        list.DeleteRow(0);
        deleted += 1;
      } else {
        list.SetSelectedRows({0, 1});
        list.DeleteSelectedRows();
        deleted += 2;
      }
    }
  });
  threads.emplace_back([&] {
    while (appendersLeft > 0) {
      for (const ItemRow& row : list.Rows()) checkRow(row);
      const int n = list.RowCount();
      // Row n/2 may be deleted before this read; an out-of-range row gives an empty id, which is
      // skipped.
      const std::string id = list.GetCellText(n / 2, kOfferIdColumn);
      if (!id.empty()) (void)list.FindRowByName("n" + id);
      (void)list.GetCellText(n + 5, kNameColumn);
      (void)list.SelectedRows();
      (void)list.CurrentRow();
      (void)list.countLabel();
      (void)list.revision();
      // Nothing to remove (every row has an id), but it takes the lock and refreshes the label.
      (void)list.RemoveRowsWithoutId();
    }
  });
  for (std::thread& thread : threads) thread.join();

  for (const ItemRow& row : list.Rows()) checkRow(row);
  EXPECT_EQ(torn.load(), 0);
  // Appended minus deleted, since every appended row has an id and RemoveRowsWithoutId removes
  // none of them.
  EXPECT_EQ(list.RowCount(), kAppenders * kRowsEach - deleted);
  list.UpdateCountLabel();
  EXPECT_EQ(list.countLabel(), std::to_string(list.RowCount()));
  EXPECT_EQ(ui.Labels().back(), list.countLabel());
  // Each append notifies at least once, and each delete round at least once; a round removes at
  // most two rows, so there are at least deleted/2 rounds.
  EXPECT_GE(notifications.load(), kAppenders * kRowsEach + deleted / 2);
}

TEST(ItemListRemoveWhereTest, RemovesTheMatchingRowsAndKeepsTheRestWithTheirSelection) {
  RecordingUi ui;
  ItemList list(&ui);
  Fill(list, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
  list.SetSelectedRows({1, 2});
  const int removed =
      list.RemoveRowsWhere([](const ItemRow& row) { return (row.offerId[0] - '0') % 2 == 0; });
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c", "e"}));
  EXPECT_EQ(list.SelectedRows(), std::vector<int>{1});
  EXPECT_EQ(list.countLabel(), "3");
  ASSERT_FALSE(ui.Labels().empty());
  EXPECT_EQ(ui.Labels().back(), "3");
  // A predicate that matches nothing returns 0 and keeps every row.
  EXPECT_EQ(list.RemoveRowsWhere([](const ItemRow&) { return false; }), 0);
  EXPECT_EQ(list.RowCount(), 3);
}

// Each offer once: the first row of an offer id stays, rows without id are never merged, and
// the three ways in (a list file's rows, an add, a run's clean-up) agree.
TEST(ItemListRepeatsTest, EachOfferOnceAndRowsWithoutIdAllStay) {
  const struct {
    const char* what;
    std::vector<NamedRow> listed;  // in the list before
    std::vector<NamedRow> added;
    std::vector<std::string> names;  // the list afterwards
    // Rows dropped because an earlier row has the same non-empty offer id.
    int leftOut;
  } cases[] = {
      {"nothing repeated", {{"a", "1"}}, {{"b", "2"}, {"c", "3"}}, {"a", "b", "c"}, 0},
      {"an offer listed before",
       {{"a", "1"}, {"b", "2"}},
       {{"B", "2"}, {"c", "3"}},
       {"a", "b", "c"},
       1},
      {"an offer twice in the rows added",
       {},
       {{"a", "1"}, {"b", "2"}, {"a2", "1"}},
       {"a", "b"},
       1},
      {"the same shop twice", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}, {"a", "b"}, 2},
      {"rows without id", {{"x", ""}}, {{"x", ""}, {"y", ""}, {"a", "1"}}, {"x", "x", "y", "a"}, 0},
      {"an id is compared whole", {{"a", "12"}}, {{"b", "1"}, {"c", "12 "}}, {"a", "b", "c"}, 0},
  };
  // Builds full rows with empty price and address for the calls that take ItemRow values.
  const auto rowsOf = [](const std::vector<NamedRow>& named) {
    std::vector<ItemRow> rows;
    for (const NamedRow& row : named) rows.push_back({row.name, "", "", row.offerId});
    return rows;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Added to a list: left out as they arrive.
    ItemList list;
    Fill(list, c.listed);
    // AppendNewOffers returns how many rows it left out; the names check shows which rows were
    // appended and in what order.
    EXPECT_EQ(list.AppendNewOffers(rowsOf(c.added)), c.leftOut);
    EXPECT_EQ(Names(list), c.names);
    // A second add leaves out every added row with an id, since each is now listed, and appends
    // the rows without id again.
    EXPECT_EQ(list.AppendNewOffers(rowsOf(c.added)),
              static_cast<int>(std::count_if(c.added.begin(), c.added.end(),
                                             [](const NamedRow& row) { return *row.offerId; })))
        << "every offer is listed now";

    // Appended as they came and cleaned up before a run: the same rows stay.
    ItemList appended;
    Fill(appended, c.listed);
    Fill(appended, c.added);
    // Keeps the first row of each offer id among rows appended blindly, and refreshes the label to
    // the new count.
    EXPECT_EQ(appended.RemoveRepeatedOffers(), c.leftOut);
    EXPECT_EQ(Names(appended), c.names);
    EXPECT_EQ(appended.countLabel(), std::to_string(c.names.size()));

    // Rows read from a file.
    std::vector<ItemRow> rows = rowsOf(c.listed);
    for (const ItemRow& row : rowsOf(c.added)) rows.push_back(row);
    // The same rule applied in place to a plain vector, as for rows read from a file.
    EXPECT_EQ(DropRepeatedOffers(rows), c.leftOut);
    std::vector<std::string> names;
    for (const ItemRow& row : rows) names.push_back(row.name);
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
}  // namespace marrowfin::itemlist
