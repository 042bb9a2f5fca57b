/*
 * Tests the title-rule side of the settings. It covers parsing and formatting the find||replace
 * rules file, and saving the price and title settings as INI keys beside a separate rules file,
 * then loading them back. It also checks that a rules file is read only when it is a regular file
 * within kMaxTitleRulesFileBytes and kMaxTitleReplacements. A fixture gives each test its own
 * temporary program folder and reads single keys back through IniFile.
 */
#include "settings/rule_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"
#include "text/ini_file.h"

namespace marrowfin::settings {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using text::Text;

TEST(TitleRulesFileTest, ParseSkipsAndNamesBadLinesAndFormatReadsBack) {
  std::vector<int> badLines;
  const Text file = GBK("正品||好货\r\n最便宜||\r\n\r\n没有分隔\r\n||空的查找\r\n東||*a||b\n");
  const std::vector<TitleReplacement> rules = ParseTitleReplacements(file, badLines);
  const std::vector<TitleReplacement> expected = {
      {GBK("正品"), GBK("好货")}, {GBK("最便宜"), ""}, {GBK("東"), "*a||b"}};
  EXPECT_EQ(rules, expected);
  EXPECT_EQ(badLines, (std::vector<int>{4, 5}));

  std::vector<int> none;
  EXPECT_EQ(ParseTitleReplacements(FormatTitleReplacements(rules), none), rules);
  EXPECT_TRUE(none.empty());
}

class RuleSettingsTest : public ::testing::Test {
 protected:
  // Loads the INI afresh on each call, so it sees what the last save wrote.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const {
    return text::IniFile::Load(SettingsPath(m_folder)).Get(section, key);
  }
  // Every price and title value differs from the defaults, the prefix starts with a blank and the
  // suffix holds quotes, so a round trip shows each is kept. The failure mode is a parameter so a
  // test can pass 0.
  Settings Chosen(int failedPictureMode = kKeepFailedPictures) const {
    Settings chosen;
    chosen.failedPictureMode = failedPictureMode;
    chosen.price = {"wholesale", "1.5", "-2", ".9"};
    chosen.title.replacements = {{GBK("正品"), GBK("好货")}, {GBK("最便宜"), ""}};
    chosen.title.prefix = GBK(" 【包邮】");
    chosen.title.suffix = "\"x\"";
    chosen.title.cutToLimit = true;
    return chosen;
  }

  testing::TempFolder m_temp{"marrowfin-rules"};
  const fs::path m_folder = m_temp.path();
};

TEST_F(RuleSettingsTest, NoFilesGiveRulesThatChangeNothing) {
  const Settings loaded = LoadSettings(m_folder);
  EXPECT_EQ(loaded.price, (PriceSettings{"retail", "1", "0", "keep"}));
  EXPECT_EQ(loaded.title, TitleSettings{});
}

TEST_F(RuleSettingsTest, SaveAndLoadRoundTrip) {
  const Settings chosen = Chosen();
  ASSERT_EQ(SaveSettings(m_folder, chosen), SaveResult::kSaved);

  EXPECT_EQ(Value("PRICE", "base"), "wholesale");
  EXPECT_EQ(Value("PRICE", "multiply"), "1.5");
  EXPECT_EQ(Value("PRICE", "add"), "-2");
  EXPECT_EQ(Value("PRICE", "round"), ".9");
  // The cut switch is stored as the GBK word 真, and as 假 when off.
  EXPECT_EQ(Value("TITLE", "limit"), GBK("真"));
  // Blanks and enclosing quotes survive the reader's trimming.
  const std::string ini = ReadFile(SettingsPath(m_folder));
  EXPECT_NE(ini.find("prefix=\"" + GBK(" 【包邮】") + "\"\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("suffix=\"\"x\"\"\r\n"), std::string::npos) << ini;
  // Rules are written one per line with CRLF endings.
  EXPECT_EQ(ReadFile(TitleRulesPath(m_folder)), GBK("正品||好货\r\n最便宜||\r\n"));

  const Settings loaded = LoadSettings(m_folder);
  EXPECT_EQ(loaded.price, chosen.price);
  EXPECT_EQ(loaded.title, chosen.title);

  // Back to the defaults: the keys say so, and the rules file is emptied.
  ASSERT_EQ(SaveSettings(m_folder, Settings{}), SaveResult::kSaved);
  EXPECT_EQ(Value("PRICE", "base"), "retail");
  EXPECT_EQ(Value("PRICE", "multiply"), "1");
  EXPECT_EQ(Value("PRICE", "add"), "0");
  EXPECT_EQ(Value("PRICE", "round"), "keep");
  EXPECT_EQ(Value("TITLE", "prefix"), "");
  EXPECT_EQ(Value("TITLE", "suffix"), "");
  EXPECT_EQ(Value("TITLE", "limit"), GBK("假"));
  EXPECT_EQ(ReadFile(TitleRulesPath(m_folder)), "");
  const Settings reloaded = LoadSettings(m_folder);
  EXPECT_EQ(reloaded.price, PriceSettings{});
  EXPECT_EQ(reloaded.title, TitleSettings{});
}

TEST_F(RuleSettingsTest, SavedWithTheCheckBoxesWhenNoFailureModeIsChosen) {
  // Mode 0 gives kNoFailedPictureMode and leaves SAVE type unwritten, yet the price and title
  // settings are still saved and load back.
  ASSERT_EQ(SaveSettings(m_folder, Chosen(0)), SaveResult::kNoFailedPictureMode);
  EXPECT_FALSE(Value("SAVE", "type").has_value());
  const Settings loaded = LoadSettings(m_folder);
  EXPECT_EQ(loaded.price, Chosen().price);
  EXPECT_EQ(loaded.title, Chosen().title);
}

TEST_F(RuleSettingsTest, NoRulesFileIsMadeForNoReplacements) {
  Settings chosen = Chosen();
  chosen.title.replacements.clear();
  ASSERT_EQ(SaveSettings(m_folder, chosen), SaveResult::kSaved);
  EXPECT_TRUE(fs::exists(SettingsPath(m_folder)));
  EXPECT_FALSE(fs::exists(TitleRulesPath(m_folder)));
}

TEST_F(RuleSettingsTest, FileValuesAreKeptAsTheyStand) {
  // The settings do not judge the texts; unknown words and numbers reach whoever uses them.
  ASSERT_TRUE(testing::WriteFile(
      SettingsPath(m_folder),
      GBK("[price]\r\nbase=cost\r\nmultiply= abc \r\n[TITLE]\r\nlimit=1\r\nprefix='前'\r\n")));
  ASSERT_TRUE(testing::WriteFile(TitleRulesPath(m_folder), GBK("没有分隔\r\n好||坏\r\n||x\r\n")));
  // The [price] section matches PRICE whatever its case, multiply is trimmed to abc, and limit=1
  // is not 真 so cutting stays off. The single quotes around 前 are removed, and of the three rule
  // lines only 好||坏 is kept.
  const Settings loaded = LoadSettings(m_folder);
  EXPECT_EQ(loaded.price, (PriceSettings{"cost", "abc", "0", "keep"}));
  EXPECT_FALSE(loaded.title.cutToLimit);
  EXPECT_EQ(loaded.title.prefix, GBK("前"));
  EXPECT_EQ(loaded.title.replacements, (std::vector<TitleReplacement>{{GBK("好"), GBK("坏")}}));
}

TEST_F(RuleSettingsTest, AnUnwritableRulesFileFailsTheSaveBeforeTheSettingsFile) {
  // A folder where the rules file should be: it cannot be replaced by a file.
  fs::create_directories(TitleRulesPath(m_folder));
  // The rules file is written first, so its failure leaves no settings file behind.
  EXPECT_EQ(SaveSettings(m_folder, Chosen()), SaveResult::kWriteFailed);
  EXPECT_FALSE(fs::exists(SettingsPath(m_folder)));
}

TEST_F(RuleSettingsTest, RulesFilesAreReadWithinBounds) {
  const fs::path fifo = m_folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Text manyRules;
  // One line more than kMaxTitleReplacements allows.
  for (std::size_t i = 0; i <= kMaxTitleReplacements; ++i) manyRules += "a||b\n";
  ASSERT_TRUE(testing::WriteFile(m_folder / "many", manyRules));
  // The letters plus the four bytes of ||b and its newline make kMaxTitleRulesFileBytes + 1 bytes;
  // the next file comes to exactly kMaxTitleRulesFileBytes and is read.
  ASSERT_TRUE(
      testing::WriteFile(m_folder / "large", Text(kMaxTitleRulesFileBytes - 3, 'a') + "||b\n"));
  ASSERT_TRUE(
      testing::WriteFile(m_folder / "largest", Text(kMaxTitleRulesFileBytes - 4, 'a') + "||b\n"));
  // A directory is not a file either, and a file over a limit yields no rules at all rather than a
  // partial list.
  const struct {
    fs::path path;
    TitleRulesFileStatus status;
    std::size_t rules;
  } cases[] = {
      // A device and a pipe without a writer would never end or never begin: neither is read.
      {"/dev/zero", TitleRulesFileStatus::kNotAFile, 0},
      {fifo, TitleRulesFileStatus::kNotAFile, 0},
      {m_folder, TitleRulesFileStatus::kNotAFile, 0},
      {m_folder / "missing", TitleRulesFileStatus::kCannotRead, 0},
      {m_folder / "many", TitleRulesFileStatus::kTooManyRules, 0},
      {m_folder / "large", TitleRulesFileStatus::kTooLarge, 0},
      {m_folder / "largest", TitleRulesFileStatus::kRead, 1},
  };
  for (const auto& c : cases) {
    const TitleRulesFile file = ReadTitleRulesFile(c.path);
    EXPECT_EQ(file.status, c.status) << c.path;
    EXPECT_EQ(file.replacements.size(), c.rules) << c.path;
  }

  // The program folder's own file: missing is no rules; too many is said and none are used.
  EXPECT_EQ(LoadSettings(m_folder).titleRulesFile, TitleRulesFileStatus::kRead);
  // The rename needs the rules file's folder to exist in the program folder.
  fs::create_directories(TitleRulesPath(m_folder).parent_path());
  fs::rename(m_folder / "many", TitleRulesPath(m_folder));
  const Settings loaded = LoadSettings(m_folder);
  EXPECT_EQ(loaded.titleRulesFile, TitleRulesFileStatus::kTooManyRules);
  EXPECT_TRUE(loaded.title.replacements.empty());
}

}  // namespace
}  // namespace marrowfin::settings
