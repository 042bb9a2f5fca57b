#include "itemlist/kept_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::itemlist {
namespace {

// Every cell comes back exactly: the cells a list file cannot carry, and GBK characters whose
// second byte is "\" (0x5C).
TEST(KeptListTest, EveryCellAndThePathComeBackExactly) {
  const KeptList kept{"/home/u/数据\\包\tx.csv",
                      true,
                      {
                          {text::Utf8ToGbk("2014春装 纯棉T恤"), "35.00",
                           "http://detail.1688.com/offer/1.html", "1"},
                          {"", "", "", ""},
                          {"a||b", "1\t2", "line\r\nbreak", "\\t not a tab"},
                          {"\x95\x5c\x95\x5c", "\\", "ends in \\", "\x81\x5c"},
                          {"trailing empties", "", "", ""},
                      }};
  const std::string text = KeptListText(kept);
  EXPECT_EQ(ParseKeptList(text), kept);
  EXPECT_EQ(text.rfind("marrowfin kept list 1\npath\t", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 5) << "one line per row";

  const KeptList empty;
  EXPECT_EQ(ParseKeptList(KeptListText(empty)), empty);
}

TEST(KeptListTest, OnlyAKeptListIsTakenAndStrangeLinesAreSkipped) {
  EXPECT_FALSE(ParseKeptList(""));
  EXPECT_FALSE(ParseKeptList("a||1||2||http://x\r\n"));
  EXPECT_FALSE(ParseKeptList("marrowfin kept list 2\n"));
  const std::optional<KeptList> kept = ParseKeptList(
      "marrowfin kept list 1\n"
      "row\ta\t1\n"         // too few cells
      "later\tsomething\n"  // a kind of line this version does not know
      "row\tn\tp\ta\t7\n"
      "path\t/p.csv\n"
      "packaged\tyes\n"
      "row\tm\t\t\t8");  // the last line without its LF
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (KeptList{"/p.csv", false, {{"n", "p", "a", "7"}, {"m", "", "", "8"}}}));
}

TEST(KeptListTest, WrittenInOneStepAndReadBack) {
  testing::TempFolder temp{"marrowfin-kept"};
  const std::filesystem::path file = temp.path() / "options" / "kept_list.txt";
  EXPECT_FALSE(ReadKeptList(file));
  const KeptList kept{"/p.csv", false, {{"n", "p", "a", "7"}}};
  ASSERT_TRUE(WriteKeptList(file, kept));
  EXPECT_EQ(ReadKeptList(file), kept);
  EXPECT_EQ(testing::ReadFile(file), KeptListText(kept));
  // Nothing but the file itself is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace marrowfin::itemlist
