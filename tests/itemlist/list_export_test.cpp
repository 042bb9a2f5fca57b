/*
 * Checks the list text format and the export and import commands built on it. ListFileText writes
 * each row as name||id||price||address with CR LF, and ParseListFile reads such text back.
 * Parameterised suites pin how leading spaces are trimmed, and how line ends, runs of bars and GBK
 * bytes inside cells are cleaned so that each row still reads back as one row. ExportList and
 * ImportList then work on real files in a temporary folder, with a RecordingUi catching the
 * message boxes and log lines each outcome produces.
 */
#include "itemlist/list_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "itemlist/list_file.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::itemlist {
namespace {

using testing::ReadFile;
using testing::RecordingUi;
using testing::WriteFile;
using Message = RecordingUi::MessageText;

// Test text is written in UTF-8 and converted, so the rows hold GBK bytes as the list file does.
std::string G(const char* utf8) { return text::Utf8ToGbk(utf8); }

struct TextCase {
  const char* what;
  std::vector<ItemRow> rows;  // name, price, address, offerId
  std::string text;
};

class ListFileTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ListFileTextTest, WritesNameIdPriceAddressAndTrimsOnlyTheStartOfTheWholeText) {
  EXPECT_EQ(ListFileText(GetParam().rows), GetParam().text) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFileTextTest,
    ::testing::Values(
        TextCase{"no rows", {}, ""},
        TextCase{"file order and CR LF after every line",
                 {{"shoe", "9.50", "http://d/1.html", "1"}, {"hat", "", "http://d/2.html", "2"}},
                 "shoe||1||9.50||http://d/1.html\r\nhat||2||||http://d/2.html\r\n"},
        TextCase{"half-width and full-width spaces at the start go",
                 {{G(" 　 　T恤 "), "1", "a ", " 7"}, {" b", "2", "c", "8"}},
                 G("T恤 || 7||1||a \r\n b||8||2||c\r\n")},
        TextCase{
            "a first name of spaces only loses them all", {{"  ", "", "x", ""}}, "||||||x\r\n"},
        TextCase{"spaces at the start of later rows stay",
                 {{"a", "", "x", ""}, {G("　b"), "", "y", ""}},
                 "a||||||x\r\n" + G("　b") + "||||||y\r\n"}));

// A row whose cells hold what would end a line or a cell comes back as one row, cleaned.
struct CellCase {
  const char* what;
  ItemRow written;  // name, price, address, offerId
  // What ParseListFile must return for the written row after it has passed through ListFileText.
  ItemRow read;
};

// Lets gtest show a failing case by its description instead of dumping the row's bytes.
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.what; }

class ListFileCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(ListFileCellTest, EveryRowComesBackAsOneRow) {
  const CellCase& c = GetParam();
  // A well-formed row follows each case, so a cleaned line that spilled into the next line or
  // swallowed it shows up as a wrong second row.
  const ItemRow after = {"after", "1", "http://after", "9"};
  EXPECT_EQ(ParseListFile(ListFileText({c.written, after})), (std::vector<ItemRow>{c.read, after}))
      << c.what;
}

// Every byte that could end a line becomes one space, so CR LF in a title gives two spaces, and
// NUL and 0x1A also become spaces.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ListFileCellTest,
    ::testing::Values(
        CellCase{"LF in a title", {"a\nb", "1", "http://x", "7"}, {"a b", "1", "http://x", "7"}},
        CellCase{
            "CR LF in a title", {"a\r\nb", "1", "http://x", "7"}, {"a  b", "1", "http://x", "7"}},
        CellCase{"CR at the end of an address",
                 {"a", "1", "http://x\r", "7"},
                 {"a", "1", "http://x ", "7"}},
        CellCase{"NUL in a price",
                 {"a",
                  std::string("1\0"
                              "2",
                              3),
                  "http://x", "7"},
                 {"a", "1 2", "http://x", "7"}},
        CellCase{"0x1A in an id", {"a", "1", "http://x", "7\x1a"}, {"a", "1", "http://x", "7 "}},
        // The first byte has no second byte it may take: it is no character of the code page.
        CellCase{"a line end after a lone first byte",
                 {"a\x81\nb", "1", "http://x", "7"},
                 {"a? b", "1", "http://x", "7"}}));

// A run of two or more bars inside a cell becomes one bar, and bars at a cell's start or end are
// removed, so no cell can hold the || separator; a single inner bar is kept.
INSTANTIATE_TEST_SUITE_P(
    Separators, ListFileCellTest,
    ::testing::Values(
        CellCase{"|| in a title", {"a||b", "1", "http://x", "7"}, {"a|b", "1", "http://x", "7"}},
        CellCase{"a run of bars", {"a|||||b", "1", "http://x", "7"}, {"a|b", "1", "http://x", "7"}},
        CellCase{"a bar at the end of a title",
                 {"a|", "1", "http://x", "7"},
                 {"a", "1", "http://x", "7"}},
        CellCase{"a bar at the start of an id",
                 {"a", "1", "http://x", "|7"},
                 {"a", "1", "http://x", "7"}},
        CellCase{
            "bars around a price", {"a", "||1||", "http://x", "7"}, {"a", "1", "http://x", "7"}},
        CellCase{"a bar alone", {"a", "|", "http://x", "7"}, {"a", "", "http://x", "7"}},
        CellCase{"a single bar inside stays",
                 {"a|b", "1", "http://x?a|b", "7"},
                 {"a|b", "1", "http://x?a|b", "7"}}));

// Bars are judged by character, not by byte: a bar that is the second byte of a two-byte character
// is kept even at a cell's end, while bytes that form no character become ? or are dropped as the
// cases show.
INSTANTIATE_TEST_SUITE_P(
    Characters, ListFileCellTest,
    ::testing::Values(
        // 0x80 is the euro sign, one byte: it never takes the separator's first bar.
        CellCase{"a title ending in the euro sign",
                 {"T\x80", "1", "http://x", "7"},
                 {"T\x80", "1", "http://x", "7"}},
        // 東 is 96 7C: its second byte is a bar, which is no cell end.
        CellCase{"a title ending in a character whose second byte is a bar",
                 {"\x96|", "1", "http://x", "7"},
                 {"\x96|", "1", "http://x", "7"}},
        CellCase{"such a character before a bar",
                 {"\x96||", "1", "http://x", "7"},
                 {"\x96|", "1", "http://x", "7"}},
        CellCase{"a lone first byte at the end of a title",
                 {"T\x81", "1", "http://x", "7"},
                 {"T", "1", "http://x", "7"}},
        // Bytes the code page does not carry become "?".
        CellCase{"0xFF in a title and an address",
                 {"T\xFF", "1",
                  "http://x/\xFF\xFF"
                  "a",
                  "7"},
                 {"T?", "1", "http://x/??a", "7"}},
        CellCase{"a first byte before a byte no character ends in",
                 {"a\x81\x7F|b", "1", "http://x", "7"},
                 {"a?\x7F|b", "1", "http://x", "7"}},
        CellCase{"0xFF as a second byte belongs to no character",
                 {"a\xB0\xFF"
                  "b",
                  "1", "http://x", "7"},
                 {"a??b", "1", "http://x", "7"}}));

// Each test gets a fresh temporary folder and a list wired to the same RecordingUi that the
// commands report to.
class ListCommandTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-list"};
  const std::filesystem::path folder = m_temp.path();
  RecordingUi ui;
  ItemList list{&ui};
};

TEST_F(ListCommandTest, ExportThenImportGivesTheSameRowsInTheSameOrder) {
  const std::vector<ItemRow> rows = {
      {G("2014春装 纯棉T恤"), "35.00", "http://detail.1688.com/offer/1.html", "1"},
      {G("连衣裙|单竖线"), "", "http://item.taobao.com/item.htm?id=2", "2"},
      {G("帽子"), "9.9", "http://x/3", ""},
      {G("帽子"), "9.9", "http://x/3", ""},
  };
  for (const ItemRow& row : rows) list.AppendRow(row.name, row.price, row.address, row.offerId);
  // A non-ASCII file name checks that export and import both reach the same file by that path.
  const std::filesystem::path file = folder / G("宝贝列表.txt");
  ASSERT_EQ(ExportList(file, list, ui), ExportResult::kWritten);
  // The file holds exactly ListFileText of the rows, so export adds nothing around the formatted
  // text.
  EXPECT_EQ(ReadFile(file), ListFileText(rows));

  ItemList imported(&ui);
  // Import replaces the rows: "old" is gone afterwards, and both identical rows without id come
  // back.
  imported.AppendRow("old", "", "", "");
  ASSERT_TRUE(ImportList(file, imported, ui));
  EXPECT_EQ(imported.Rows(), rows);
  EXPECT_EQ(imported.countLabel(), "4");
  // One message box each for export and import, recorded as its text and its title.
  EXPECT_EQ(ui.MessageTexts(), (std::vector<Message>{{"宝贝列表已经成功导出！", "信息："},
                                                     {"已经成功导入宝贝列表！", "温馨提示："}}));
}

// A list file that holds an offer twice imports it once and says how many rows it left out;
// rows without id are never taken for repeats.
TEST_F(ListCommandTest, AFileWithRepeatsImportsEachOfferOnceAndSaysHowManyWereLeftOut) {
  const std::filesystem::path file = folder / "list.txt";
  WriteFile(file,
            "a||1||2||http://a\r\n"
            "b||2||2||http://b\r\n"
            "a again||1||3||http://a\r\n"
            "no id||||1||http://x\r\n"
            "no id||||1||http://x\r\n"
            "b again||2||2||http://b\r\n");
  // For a repeated id the first row's cells win; the two rows without id both stay, and the two
  // rows left out ("a again" and "b again") are reported.
  ASSERT_TRUE(ImportList(file, list, ui));
  EXPECT_EQ(list.Rows(), (std::vector<ItemRow>{{"a", "2", "http://a", "1"},
                                               {"b", "2", "http://b", "2"},
                                               {"no id", "1", "http://x", ""},
                                               {"no id", "1", "http://x", ""}}));
  EXPECT_EQ(list.countLabel(), "4");
  EXPECT_EQ(ui.Messages(),
            std::vector<std::string>{" 列表文件中有 2 个重复的宝贝（ID相同），每个宝贝只导入一次"});

  // Without repeats nothing more is said.
  WriteFile(file, "a||1||2||http://a\r\n");
  ASSERT_TRUE(ImportList(file, list, ui));
  // The count stays at 1 because an import without repeats logs nothing; the line from the first
  // import is the only one.
  EXPECT_EQ(ui.LineCount(), 1u);
}

TEST_F(ListCommandTest, ExportReplacesAnEarlierFile) {
  const std::filesystem::path file = folder / "list.txt";
  // Longer than the new content, so the exact comparison below shows the file is replaced rather
  // than overwritten in place with bytes left over.
  WriteFile(file, std::string(500, 'x'));
  list.AppendRow("a", "1", "http://a", "7");
  ASSERT_EQ(ExportList(file, list, ui), ExportResult::kWritten);
  // The file's column order is name, id, price, address, not the list's own order.
  EXPECT_EQ(ReadFile(file), "a||7||1||http://a\r\n");
}

TEST_F(ListCommandTest, ARowWithAnEmptyAddressIsLostOnTheWayBack) {
  // Exported as "empty address||1||1||" with nothing after the last separator; a final separator
  // adds no part, so import sees three parts and skips the line.
  list.AppendRow("empty address", "1", "", "1");
  list.AppendRow("kept", "2", "http://b", "2");
  // The || in this name is written as a single bar, so the row comes back as a|b.
  list.AppendRow("a||b", "3", "http://c", "3");
  const std::filesystem::path file = folder / "list.txt";
  ASSERT_EQ(ExportList(file, list, ui), ExportResult::kWritten);
  ItemList imported;
  ASSERT_TRUE(ImportList(file, imported, ui));
  EXPECT_EQ(imported.Rows(),
            (std::vector<ItemRow>{{"kept", "2", "http://b", "2"}, {"a|b", "3", "http://c", "3"}}));
}

TEST_F(ListCommandTest, ImportSkipsEveryLineWithoutExactlyFourParts) {
  const std::filesystem::path file = folder / "list.txt";
  WriteFile(file,
            "three||1||2||\r\n"          // a final separator adds no part
            "five||1||2||3||4\r\n"       // one part too many
            "name||||9.5||http://x\r\n"  // an empty id counts as a part
            "\r\n"
            "only one\r\n"
            "b||2||3||http://y");
  // This row goes too: import replaces the list even when some lines of the file are skipped.
  list.AppendRow("before", "", "", "");
  ASSERT_TRUE(ImportList(file, list, ui));
  EXPECT_EQ(list.Rows(),
            (std::vector<ItemRow>{{"name", "9.5", "http://x", ""}, {"b", "3", "http://y", "2"}}));
  // The label counts only the two imported rows; the skipped first, second and fifth lines are
  // reported in one log line.
  EXPECT_EQ(list.countLabel(), "2");
  // The lines not taken are named (the empty one is no item to lose).
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{
                               " 列表文件第 1、2、5 行不是“名称||编号||价格||地址”，没有导入"});
}

TEST(LogDroppedLinesTest, NamesTwentyLinesAndCountsTheRest) {
  RecordingUi ui;
  // An empty list of line numbers logs nothing.
  LogDroppedLines({}, ui);
  EXPECT_EQ(ui.LineCount(), 0u);
  std::vector<int> lines;
  for (int line = 1; line <= 25; ++line) lines.push_back(line * 2);
  LogDroppedLines(lines, ui);
  // Of the 25 numbers from 2 to 50, only the first twenty, up to 40, are listed, followed by the
  // total of 25.
  EXPECT_EQ(ui.Messages(),
            std::vector<std::string>{
                " 列表文件第 2、4、6、8、10、12、14、16、18、20、22、24、26、28、30、"
                "32、34、36、38、40 等 25 行不是“名称||编号||价格||地址”，没有导入"});
}

TEST_F(ListCommandTest, AnUnreadableFileLeavesTheListAsItWasAndSaysSo) {
  list.AppendRow("keep", "1", "http://k", "9");
  list.UpdateCountLabel();
  EXPECT_FALSE(ImportList(folder / "missing.txt", list, ui));
  EXPECT_FALSE(ImportList(folder, list, ui));  // a folder is no list file
  // A failed read changes neither the rows nor the label.
  EXPECT_EQ(list.Rows(), (std::vector<ItemRow>{{"keep", "1", "http://k", "9"}}));
  EXPECT_EQ(list.countLabel(), "1");
  // Each failed import shows the same box once.
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<Message>(2, {"宝贝列表文件读取失败，列表没有改变！", "温馨提示："}));
}

TEST_F(ListCommandTest, AnExportThatCannotBeWrittenSaysSo) {
  list.AppendRow("a", "1", "http://a", "7");
  // A file in a folder that does not exist, and a path that is itself a folder, must both fail.
  for (const std::filesystem::path& file : {folder / "no-such-folder" / "list.txt", folder}) {
    EXPECT_EQ(ExportList(file, list, ui), ExportResult::kFailed) << file;
  }
  // Export does not create the missing parent folder.
  EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<Message>(2, {"宝贝列表导出失败，请检查文件路径！", "提示"}));
}

TEST_F(ListCommandTest, AnEmptyListExportsNothingAndSaysNothing) {
  const std::filesystem::path file = folder / "list.txt";
  // An empty list returns kEmptyList before touching the disk, so no file is created and no box is
  // shown.
  EXPECT_EQ(ExportList(file, list, ui), ExportResult::kEmptyList);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(ui.MessageTexts().empty());
}

}  // namespace
}  // namespace marrowfin::itemlist
