/*
 * Checks IniFile, which parses INI text into sections and keys, answers case-insensitive lookups,
 * rewrites single lines on Set and saves or loads the text on disk. The in-memory tests go Parse,
 * then Get or Set, then Text, and compare the whole output. That proves comments, blank lines,
 * spacing and line endings of untouched lines are kept. The disk tests write under the path of a
 * TempFolder member that the fixture builds for each test.
 */
#include "text/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace marrowfin::text {
namespace {

namespace fs = std::filesystem;

// One text covers CRLF line ends, a comment line, a padded key and value, a quoted value with a
// trailing space inside the quotes, and a second section that repeats a key name.
const char kSettings[] =
    "; settings\r\n"
    "[Options]\r\n"
    "Pictures = 1\r\n"
    "  Mode=3  \r\n"
    "Quoted=\"a b \"\r\n"
    "\r\n"
    "[Other]\r\n"
    "Pictures=9\r\n";

TEST(IniFileTest, LookupIsCaseInsensitive) {
  IniFile ini = IniFile::Parse(kSettings);
  // loaded() is false for parsed text, as it is for a missing file; only the successful Load in
  // the disk test shows it true.
  EXPECT_FALSE(ini.loaded());
  EXPECT_EQ(ini.Get("Options", "Pictures"), "1");
  EXPECT_EQ(ini.Get("OPTIONS", "pictures"), "1");
  EXPECT_EQ(ini.Get("options", "MODE"), "3");
  // The quotes are stripped but the space inside them is kept, while the padding around Mode=3 is
  // trimmed away.
  EXPECT_EQ(ini.Get("Options", "Quoted"), "a b ");
  EXPECT_EQ(ini.Get("other", "Pictures"), "9");
  EXPECT_EQ(ini.Get("Options", "Missing"), std::nullopt);
  EXPECT_EQ(ini.Get("Missing", "Pictures"), std::nullopt);
  // The third argument is returned only when the key is missing; the next check shows that a
  // stored value wins over it.
  EXPECT_EQ(ini.Get("Options", "Missing", "5"), "5");
  EXPECT_EQ(ini.Get("Options", "Mode", "5"), "3");
}

TEST(IniFileTest, FirstOfTwoSectionsWins) {
  // A later section whose name differs only in case is not merged with the first, so j in [A]
  // cannot be reached.
  IniFile ini = IniFile::Parse("[a]\nk=1\n[A]\nk=2\nj=3\n");
  EXPECT_EQ(ini.Get("a", "k"), "1");
  EXPECT_EQ(ini.Get("a", "j"), std::nullopt);
}

TEST(IniFileTest, GbkNamesCompareExactly) {
  // Two characters that differ only in a second byte that is an ASCII letter.
  IniFile ini = IniFile::Parse("[\x81\x41]\r\nk=1\r\n");
  EXPECT_EQ(ini.Get("\x81\x41", "k"), "1");
  EXPECT_EQ(ini.Get("\x81\x61", "k"), std::nullopt);
  // The euro sign 0x80 is a character of its own: the letter after it folds.
  IniFile euro = IniFile::Parse("[\x80Q]\r\nk=1\r\n");
  EXPECT_EQ(euro.Get("\x80q", "k"), "1");
}

TEST(IniFileTest, SettingAKeyKeepsEveryOtherLine) {
  IniFile ini = IniFile::Parse(kSettings);
  // Only the Mode line is rewritten, as bare key=value without its padding, and it keeps the key
  // spelling stored in the file rather than the one passed.
  ini.Set("options", "MODE", "2");
  EXPECT_EQ(ini.Text(),
            "; settings\r\n"
            "[Options]\r\n"
            "Pictures = 1\r\n"
            "Mode=2\r\n"
            "Quoted=\"a b \"\r\n"
            "\r\n"
            "[Other]\r\n"
            "Pictures=9\r\n");
  EXPECT_EQ(ini.Get("Options", "Mode"), "2");
}

TEST(IniFileTest, NewKeysAndSections) {
  IniFile ini = IniFile::Parse(kSettings);
  // A new key goes after the last key line of its section, before the blank line, and a new
  // section is appended at the end of the text.
  ini.Set("Options", "Type", "5");
  ini.Set("New", "Key", "v");
  EXPECT_EQ(ini.Text(),
            "; settings\r\n"
            "[Options]\r\n"
            "Pictures = 1\r\n"
            "  Mode=3  \r\n"
            "Quoted=\"a b \"\r\n"
            "Type=5\r\n"
            "\r\n"
            "[Other]\r\n"
            "Pictures=9\r\n"
            "[New]\r\n"
            "Key=v\r\n");
  // With no line ending to copy, new lines use CRLF.
  IniFile empty = IniFile::Parse("");
  empty.Set("s", "k", "v");
  EXPECT_EQ(empty.Text(), "[s]\r\nk=v\r\n");
}

TEST(IniFileTest, LineFeedFilesStayLineFeed) {
  // The line ending found in the parsed text is reused for the rewritten line.
  IniFile ini = IniFile::Parse("[s]\nk=1\n");
  ini.Set("s", "k", "2");
  EXPECT_EQ(ini.Text(), "[s]\nk=2\n");
}

class IniFileDiskTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-ini"};
  const fs::path m_dir = m_temp.path();
};

TEST_F(IniFileDiskTest, SaveAndLoad) {
  fs::path file = m_dir / "options.ini";
  IniFile missing = IniFile::Load(file);
  EXPECT_FALSE(missing.loaded());
  EXPECT_EQ(missing.Get("a", "b"), std::nullopt);

  IniFile ini = IniFile::Parse(kSettings);
  ini.Set("Options", "Mode", "1");
  ASSERT_TRUE(ini.Save(file));
  IniFile loaded = IniFile::Load(file);
  EXPECT_TRUE(loaded.loaded());
  EXPECT_EQ(loaded.Get("Options", "Mode"), "1");
  // Save writes exactly Text(), byte for byte.
  EXPECT_EQ(ReadWholeFile(file), ini.Text());
}

TEST_F(IniFileDiskTest, ReadFailuresGiveNothing) {
  EXPECT_EQ(ReadWholeFile(m_dir / "absent"), std::nullopt);
  // A directory path is a read failure, not an empty file.
  EXPECT_EQ(ReadWholeFile(m_dir), std::nullopt);
}

}  // namespace
}  // namespace marrowfin::text
