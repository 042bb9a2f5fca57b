// The list file and the workbook under write faults: a full disk, a file-size limit, a process
// killed while it writes, and the temporary files a killed write leaves behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "itemlist/list_export.h"
#include "itemlist/list_file.h"
#include "itemlist/spreadsheet.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "support/write_faults.h"
#include "text/atomic_file.h"
#include "text/ini_file.h"

namespace marrowfin::itemlist {
namespace {

namespace fs = std::filesystem;
using testing::FolderNames;
using testing::WriteFaultCase;

std::vector<ItemRow> Rows(int count, const std::string& tag) {
  std::vector<ItemRow> rows;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(
        {"item " + tag + n, n + ".50", "http://detail.1688.com/offer/" + n + ".html", n});
  }
  return rows;
}

struct ListWriter {
  const char* what;
  bool (*write)(const fs::path& target, const std::vector<ItemRow>& rows);
};

void PrintTo(const ListWriter& writer, std::ostream* out) { *out << writer.what; }

const ListWriter kListWriters[] = {
    {"ListFile",
     [](const fs::path& t, const std::vector<ItemRow>& r) { return WriteListFile(t, r); }},
    {"Workbook",
     [](const fs::path& t, const std::vector<ItemRow>& r) { return WriteSpreadsheet(t, r); }},
};

class ListWriteFaultTest : public ::testing::TestWithParam<std::tuple<ListWriter, WriteFaultCase>> {
};

TEST_P(ListWriteFaultTest, TheOldFileStaysWholeAndTheFailureIsReported) {
  const auto& [writer, fault] = GetParam();
  const testing::TempFolder temp("marrowfin-listfault");
  const fs::path& folder = temp.path();
  const fs::path target = folder / "list";
  const std::vector<ItemRow> newRows = Rows(600, "new ");
  // The old file as this writer made it, and the size of the new one.
  ASSERT_TRUE(writer.write(target, Rows(3, "old ")));
  const std::string old = *text::ReadWholeFile(target);
  ASSERT_TRUE(writer.write(target, newRows));
  const auto newSize = static_cast<std::int64_t>(fs::file_size(target));
  ASSERT_GT(newSize, 16384);
  fs::remove(target);

  const testing::FaultedWrite result =
      testing::WriteUnderFault(fault, newSize, folder, target, old,
                               [&](const fs::path& t) { return writer.write(t, newRows) ? 0 : 1; });
  if (result.unavailable) GTEST_SKIP() << "no private file system can be mounted here";
  ASSERT_TRUE(result.ran);
  EXPECT_NE(result.result, 0);
  EXPECT_TRUE(result.targetExists);
  EXPECT_EQ(result.target, old);
  EXPECT_EQ(result.names, std::vector<std::string>{"list"});
}

INSTANTIATE_TEST_SUITE_P(Writers, ListWriteFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kListWriters),
                                            ::testing::ValuesIn(testing::WriteFaultCases())),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param).what) + "_" +
                                  std::get<1>(instance.param).what;
                         });

class ListFileCrashTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-listcrash"};
  const fs::path folder = m_temp.path();
};

// A process killed at a random moment of a list write leaves the old list or the new one, never
// a list cut short (which would still import, without its last rows).
TEST_F(ListFileCrashTest, AKilledWriteLeavesTheOldListOrTheNewOne) {
  const fs::path target = folder / "list.txt";
  // Few long rows: the text is built in no time, and a write spends its time writing.
  const std::vector<ItemRow> first = Rows(150, std::string(8000, 'f'));
  const std::vector<ItemRow> second = Rows(100, std::string(8000, 's'));
  const std::string firstText = ListFileText(first);
  const std::string secondText = ListFileText(second);
  ASSERT_TRUE(WriteListFile(target, first));
  ASSERT_TRUE(testing::OldOrNewAfterKilledWrites(
      target, [&](int i) { WriteListFile(target, i % 2 == 0 ? second : first); }, firstText,
      secondText));
  // The next write removes what the killed ones left behind.
  ASSERT_TRUE(WriteListFile(target, first));
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"list.txt"});
}

TEST_F(ListFileCrashTest, ExportAndWorkbookRemoveTheLeftoversOfTheirOwnFileOnly) {
  const long ended = testing::EndedProcessId();
  const std::string listLeftover = text::TempFileName("list.txt", ended, 2);
  const std::string bookLeftover = text::TempFileName("temp.xls", ended, 2);
  const std::string otherLeftover = text::TempFileName("other.txt", ended, 2);
  for (const std::string& name : {listLeftover, bookLeftover, otherLeftover}) {
    ASSERT_TRUE(text::WriteFileAtomically(folder / name, "partial", text::Durability::kUnsynced));
  }
  testing::RecordingUi ui;
  ItemList list(&ui);
  list.AppendRow("a", "1", "http://a", "7");
  ASSERT_EQ(ExportList(folder / "list.txt", list, ui), ExportResult::kWritten);
  EXPECT_EQ(FolderNames(folder),
            (std::vector<std::string>{otherLeftover, bookLeftover, "list.txt"}));
  ASSERT_EQ(OpenListInSpreadsheet(folder, list, ui, [](const fs::path&) { return true; }),
            SpreadsheetResult::kOpened);
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{otherLeftover, "list.txt", "temp.xls"}));
}

}  // namespace
}  // namespace marrowfin::itemlist
