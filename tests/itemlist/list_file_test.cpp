/*
 * Checks how ParseListFile turns the raw bytes of a list file into ItemRow values, how
 * SplitListLine cuts one line at "||", and how ImportList loads a file into an ItemList. Most
 * parsing cases come from one table: each case gives input bytes and the exact rows expected, so
 * line ends, empty lines, separators and multi-byte characters are all checked against the same
 * assertion. A separate test checks which line numbers the parser reports as dropped. The import
 * tests start from a list that already holds one row, so they can tell whether an import replaced
 * that row or left it alone.
 */
#include "itemlist/list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace marrowfin::itemlist {
namespace {

using namespace std::string_literals;

// One table row: a label that names the case when it fails, the file's bytes, and the rows
// expected in ItemRow field order, which puts the id last even though the file gives it second.
struct ParseCase {
  const char* what;
  std::string bytes;
  std::vector<ItemRow> rows;  // name, price, address, offerId
};

// Has no state of its own; every case brings its own input and expected output through GetParam().
class ParseListFileTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseListFileTest, TakesExactlyTheFourPartLines) {
  // The label is streamed after the comparison so that a failure says which table row broke.
  EXPECT_EQ(ParseListFile(GetParam().bytes), GetParam().rows) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseListFileTest,
    ::testing::Values(
        ParseCase{"empty file", "", {}},
        ParseCase{"file order is name, id, price, address",
                  "shoe||123||9.50||http://d/123.html\r\n",
                  {{"shoe", "9.50", "http://d/123.html", "123"}}},
        ParseCase{"LF alone and no end on the last line",
                  "a||1||p||x\nb||2||q||y",
                  {{"a", "p", "x", "1"}, {"b", "q", "y", "2"}}},
        ParseCase{"a CR is dropped only before LF",
                  "a||1||p||x\r\nb||2||q||y\r",
                  {{"a", "p", "x", "1"}, {"b", "q", "y\r", "2"}}},
        ParseCase{"empty lines are skipped, not the end",
                  "\r\n\na||1||p||x\r\n\r\nb||2||q||y\r\n",
                  {{"a", "p", "x", "1"}, {"b", "q", "y", "2"}}},
        ParseCase{"a zero byte ends a line",
                  "a||1||p||x\0b||2||q||y"s,
                  {{"a", "p", "x", "1"}, {"b", "q", "y", "2"}}},
        ParseCase{"0x1A ends a line",
                  "a||1||p||x\x1a"
                  "b||2||q||y",
                  {{"a", "p", "x", "1"}, {"b", "q", "y", "2"}}},
        ParseCase{"a zero byte where a line begins ends the file",
                  "a||1||p||x\r\n\0b||2||q||y\r\n"s,
                  {{"a", "p", "x", "1"}}},
        ParseCase{"0x1A where a line begins ends the file",
                  "a||1||p||x\r\n\x1a"
                  "b||2||q||y\r\n",
                  {{"a", "p", "x", "1"}}},
        ParseCase{"two line ends in a row: the second begins a line and ends the file",
                  "a||1||p||x\0\0b||2||q||y"s,
                  {{"a", "p", "x", "1"}}},
        ParseCase{"an empty id between two separators", "a||||p||x\r\n", {{"a", "p", "x", ""}}},
        ParseCase{"an empty first part counts", "||1||p||x\r\n", {{"", "p", "x", "1"}}},
        ParseCase{"a final separator after three parts: skipped", "a||1||p||\r\n", {}},
        ParseCase{"a final separator after four parts: taken",
                  "a||1||p||x||\r\n",
                  {{"a", "p", "x", "1"}}},
        ParseCase{"an empty part before the final separator counts",
                  "a||1||p||||\r\n",
                  {{"a", "p", "", "1"}}},
        ParseCase{"only separators give three empty parts", "||||||\r\n", {}},
        ParseCase{"five parts: skipped", "a||1||p||x||y\r\n", {}},
        ParseCase{"a line without separators: skipped", "just text\r\n", {}},
        ParseCase{"nothing trimmed", " a ||1 || p|| x \r\n", {{" a ", " p", " x ", "1 "}}},
        ParseCase{"a single '|' is part of a cell", "a|b||1||p||x\r\n", {{"a|b", "p", "x", "1"}}},
        // "\x81|" is one two-byte character whose second byte is '|': it is never half of a
        // separator, so the name keeps it whole.
        ParseCase{"a two-byte character ending in '|'",
                  "\x81|||1||p||\xB0\xA1\r\n",
                  {{"\x81|", "p", "\xB0\xA1", "1"}}},
        // 0x80 is the one-byte euro sign: the separator after it is whole.
        ParseCase{
            "a name ending in the euro sign", "T\x80||1||p||x\r\n", {{"T\x80", "p", "x", "1"}}},
        ParseCase{"a name ending in 0xFF", "T\xFF||1||p||x\r\n", {{"T\xFF", "p", "x", "1"}}},
        ParseCase{"duplicate lines stay",
                  "a||1||p||x\r\na||1||p||x\r\n",
                  {{"a", "p", "x", "1"}, {"a", "p", "x", "1"}}}));

TEST(ParseListFileTest, NamesTheLinesItDrops) {
  // Out-parameter: receives the number of every non-empty line that gave no row.
  std::vector<int> dropped;
  // Line 4's lone first byte takes the first bar of the separator after it.
  const std::vector<ItemRow> rows =
      ParseListFile("a||1||p||x\r\n\r\nonly text\r\nn\x81||1||p||x\r\nb||2||q||y\r\n", &dropped);
  EXPECT_EQ(rows, (std::vector<ItemRow>{{"a", "p", "x", "1"}, {"b", "q", "y", "2"}}));
  EXPECT_EQ(dropped, (std::vector<int>{3, 4}));
}

TEST(SplitListLineTest, EmptyLineHasNoParts) {
  EXPECT_TRUE(SplitListLine("").empty());
  // A final separator closes the part before it without opening a new one, so "||" gives one empty
  // part rather than two.
  EXPECT_EQ(SplitListLine("||"), (std::vector<std::string_view>{""}));
  // The scan takes the first two bars as the separator, so the third bar begins the next part,
  // giving "a" and "|b".
  EXPECT_EQ(SplitListLine("a|||b"), (std::vector<std::string_view>{"a", "|b"}));
}

// Starts each test with one row and a count label of "1", so the import tests can see whether the
// list was replaced or left as it was.
class ImportListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_list.AppendRow("before", "1", "http://before", "7");
    // Without this call the label would not show the starting row, and the unreadable-file test
    // could not check that it stays "1".
    m_list.UpdateCountLabel();
  }
  // Binary mode writes CR LF and other bytes unchanged. The temporary stream is flushed and closed
  // at the end of the statement, before the path is returned.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = m_folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // m_temp is declared before m_folder, so it already exists when m_folder is initialised from its
  // path.
  testing::TempFolder m_temp{"marrowfin-import"};
  const std::filesystem::path m_folder = m_temp.path();
  ItemList m_list;
};

TEST_F(ImportListTest, ReplacesTheListAndRefreshesTheCount) {
  // "bad line" has no separators and is dropped. "b||2||||y" has an empty third part, which
  // becomes an empty price.
  const auto path = Write("list.txt", "a||1||p||x\r\nbad line\r\nb||2||||y\r\n");
  ASSERT_TRUE(ImportList(path, m_list));
  EXPECT_EQ(m_list.Rows(), (std::vector<ItemRow>{{"a", "p", "x", "1"}, {"b", "", "y", "2"}}));
  EXPECT_EQ(m_list.countLabel(), "2");
}

// An empty file still counts as a successful read: the list is replaced with no rows and the label
// shows "0".
TEST_F(ImportListTest, AFileWithoutRowsEmptiesTheList) {
  ASSERT_TRUE(ImportList(Write("empty.txt", ""), m_list));
  EXPECT_EQ(m_list.RowCount(), 0);
  EXPECT_EQ(m_list.countLabel(), "0");
}

TEST_F(ImportListTest, AnUnreadableFileLeavesTheListAsItWas) {
  const std::vector<ItemRow> before = m_list.Rows();
  // Both a missing path and a folder make ImportList return false, and neither may touch the rows
  // or the label.
  EXPECT_FALSE(ImportList(m_folder / "missing.txt", m_list));
  EXPECT_FALSE(ImportList(m_folder, m_list));  // a folder, not a file
  EXPECT_EQ(m_list.Rows(), before);
  EXPECT_EQ(m_list.countLabel(), "1");
}

}  // namespace
}  // namespace marrowfin::itemlist
