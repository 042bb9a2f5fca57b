/*
 * Checks WriteSpreadsheet by reading the written .xls back with xlrd, run through python3, and
 * comparing the reader's printout line for line with the text Expected builds from the rows. It
 * also checks how OpenListInSpreadsheet writes temp.xls in a given folder, hands it to an opener
 * callback and reports each outcome, and how OpenWithDesktop runs xdg-open from PATH. The fixture
 * provides a temporary folder and a RecordingUi that collects any messages shown.
 */
#include "itemlist/spreadsheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::itemlist {
namespace {

using testing::RecordingUi;

// Reads the first sheet with xlrd and prints one line per cell: row, column, cell type, number
// format and the value's UTF-8 bytes in hex (so that no console encoding stands in between).
constexpr const char* kReader = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print("sheets", book.nsheets)
sheet = book.sheet_by_index(0)
print("size", sheet.nrows, sheet.ncols)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        print("cell", r, c, cell.ctype, fmt, "x" + cell.value.encode("utf-8").hex())
)";

// Gives the same "x" plus lowercase hex form that the reader prints, high nibble first, so the two
// outputs compare as plain text. For example, "A" (0x41) becomes "x41", and an empty string
// becomes "x".
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "x";
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

class SpreadsheetTest : public ::testing::Test {
 protected:
  // What an independent reader finds in the file.
  std::string ReadBack(const std::filesystem::path& file) {
    // The script is passed with -c and the file as argv[1]. A non-zero exit fails the test, but
    // the output is still returned so the comparison shows what was read.
    const testing::CliResult run =
        testing::RunCli("/usr/bin/python3", {"-c", kReader, file.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return run.out;
  }

  // What the reader must find for rows: the header, then name, price, address per row, every
  // cell text (type 1) with the format "@".
  static std::string Expected(const std::vector<ItemRow>& rows) {
    std::ostringstream out;
    // The row count includes the header row. There are exactly three columns, because the offer id
    // is not written to the sheet.
    out << "sheets 1\nsize " << rows.size() + 1 << " 3\n";
    auto cell = [&out](std::size_t r, int c, const std::string& utf8) {
      out << "cell " << r << " " << c << " 1 @ " << Hex(utf8) << "\n";
    };
    // The header literals are already UTF-8, while row cells hold GBK bytes and are converted
    // first to match what the reader prints.
    cell(0, 0, "宝贝名称");
    cell(0, 1, "宝贝价格");
    cell(0, 2, "宝贝地址");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      cell(r + 1, 0, text::GbkToUtf8(rows[r].name));
      cell(r + 1, 1, text::GbkToUtf8(rows[r].price));
      cell(r + 1, 2, text::GbkToUtf8(rows[r].address));
    }
    return out.str();
  }

  testing::TempFolder m_temp{"marrowfin-xls"};
  const std::filesystem::path folder = m_temp.path();
  RecordingUi ui;
};

TEST_F(SpreadsheetTest, AnIndependentReaderFindsEveryCellAsText) {
  const std::vector<ItemRow> rows = {
      {text::Utf8ToGbk("2014春装新款 纯棉T恤"), "35.00", "http://detail.1688.com/offer/1.html",
       "1"},
      // Numbers and long ids stay text; empty cells are empty texts.
      {"0012345678901234567890", "", "1e5", "2"},
      {text::Utf8ToGbk("“引号” & <标签>"), "9.9", "", "3"},
  };
  const std::filesystem::path file = folder / "list.xls";
  ASSERT_TRUE(WriteSpreadsheet(file, rows));
  EXPECT_EQ(ReadBack(file), Expected(rows));
}

// The six long rows have names of 1000, 1777, 2554 and so on 'a's plus one CJK character, and
// addresses of 3000 to 3005 'b's. The 3000 short rows then add many distinct strings.
TEST_F(SpreadsheetTest, LongAndManyStringsRunOnIntoContinueRecords) {
  std::vector<ItemRow> rows;
  // Long cells split inside a string at odd and even record positions.
  for (std::size_t n = 0; n < 6; ++n) {
    rows.push_back({text::Utf8ToGbk(std::string(1000 + n * 777, 'a') + "名"), std::to_string(n),
                    std::string(3000 + n, 'b'), "1"});
  }
  for (int n = 0; n < 3000; ++n) {
    rows.push_back({text::Utf8ToGbk("宝贝" + std::to_string(n)), std::to_string(n) + ".5",
                    "http://item.taobao.com/item.htm?id=" + std::to_string(n), "2"});
  }
  const std::filesystem::path file = folder / "list.xls";
  ASSERT_TRUE(WriteSpreadsheet(file, rows));
  EXPECT_EQ(ReadBack(file), Expected(rows));
}

TEST_F(SpreadsheetTest, AnEmptyListGivesTheHeaderRowAlone) {
  const std::filesystem::path file = folder / "list.xls";
  // An empty list gives "size 1 3": the header row alone.
  ASSERT_TRUE(WriteSpreadsheet(file, {}));
  EXPECT_EQ(ReadBack(file), Expected({}));
}

TEST_F(SpreadsheetTest, OversizedCellsAreCutToTheCellLimit) {
  // The name has 10 characters over the limit and must come back as exactly
  // kSpreadsheetMaxCellChars characters. The other cells stay empty texts.
  const std::vector<ItemRow> rows = {{std::string(kSpreadsheetMaxCellChars + 10, 'n'), "", "", ""}};
  const std::filesystem::path file = folder / "list.xls";
  ASSERT_TRUE(WriteSpreadsheet(file, rows));
  EXPECT_EQ(ReadBack(file), Expected({{std::string(kSpreadsheetMaxCellChars, 'n'), "", "", ""}}));
}

TEST_F(SpreadsheetTest, TheListIsWrittenToTempXlsOfTheProgramFolderAndOpened) {
  ItemList list;
  list.AppendRow("a", "1", "http://a", "1");
  std::filesystem::path opened;
  // The opener records the path it was given and returns true to report a successful open.
  const auto result = OpenListInSpreadsheet(folder, list, ui, [&opened](const auto& path) {
    opened = path;
    return true;
  });
  EXPECT_EQ(result, SpreadsheetResult::kOpened);
  EXPECT_EQ(opened, folder / "temp.xls");
  EXPECT_EQ(ReadBack(folder / "temp.xls"), Expected(list.Rows()));

  // Every time under the same name, replacing the last one.
  list.AppendRow("b", "2", "http://b", "2");
  // An opener that returns false gives kOpenFailed, but the file has still been rewritten with
  // both rows, and no message is shown in either case.
  EXPECT_EQ(OpenListInSpreadsheet(folder, list, ui, [](const auto&) { return false; }),
            SpreadsheetResult::kOpenFailed);
  EXPECT_EQ(ReadBack(folder / "temp.xls"), Expected(list.Rows()));
  EXPECT_TRUE(ui.ShownMessages().empty());
}

TEST_F(SpreadsheetTest, AFileThatCannotBeWrittenIsReportedAndNotOpened) {
  ItemList list;
  bool called = false;
  // The folder "missing" does not exist, so the write fails before the opener could be called, and
  // exactly one message is shown.
  const auto result = OpenListInSpreadsheet(folder / "missing", list, ui, [&called](const auto&) {
    called = true;
    return true;
  });
  EXPECT_EQ(result, SpreadsheetResult::kWriteFailed);
  EXPECT_FALSE(called);
  ASSERT_EQ(ui.ShownMessages().size(), 1u);
  EXPECT_EQ(ui.ShownMessages()[0].title, "提示");
}

// A script named xdg-open is put first on PATH and appends each argument it receives to a log, one
// per line. The file name holds spaces, a semicolon, $( ) and backticks. If any shell split or
// expanded the name, the log would differ or one of the two touch files would appear.
TEST_F(SpreadsheetTest, TheDesktopOpenerGetsThePathAsOneArgumentWithoutAShell) {
  // A stand-in xdg-open that records its arguments, first on PATH.
  const std::filesystem::path bin = folder / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path log = folder / "args";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string()
           << "'; done\nexit 0\n";
  }
  // The execute bit is needed for the script to run.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  // A null PATH is saved as empty so that it can still be restored afterwards.
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

  const std::filesystem::path file = folder / "a b; $(touch pwned) `touch pwned2`.xls";
  const bool ok = OpenWithDesktop(file);
  { std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n"; }
  const bool failing = OpenWithDesktop(file);
  ::setenv("PATH", savedPath.c_str(), 1);

  EXPECT_TRUE(ok);
  EXPECT_FALSE(failing);
  // The log holds exactly one line, because the second script wrote nothing.
  EXPECT_EQ(testing::ReadFile(log), file.string() + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
}

}  // namespace
}  // namespace marrowfin::itemlist
