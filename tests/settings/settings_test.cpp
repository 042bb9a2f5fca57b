/*
 * Exercises LoadSettings and SaveSettings on the INI file in the options folder. It also checks
 * the process-wide values FailedPictureMode(), PackageType(), PictureConcurrency() and
 * RetryRounds(), which follow a load or a successful save and stay put after a failed write. Each
 * key has its own rule for text it does not accept: some fall back to a default, while the failure
 * mode keeps what the process had and is flagged as unrecognised. Saving writes only the keys it
 * may, keeps other sections, and reports a missing failure mode or a failed write through
 * SaveResult.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_folder.h"
#include "text/gbk.h"
#include "text/ini_file.h"

namespace marrowfin::settings {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // The file's content given as UTF-8 source text, stored as GBK.
  void WriteFile(std::string_view utf8) {
    // The stream cannot create the file unless the options folder exists.
    std::filesystem::create_directories(m_folder / "options");
    std::ofstream(SettingsPath(m_folder), std::ios::binary) << text::Utf8ToGbk(utf8);
  }
  // Reads the file afresh on each call.
  std::optional<std::string> Value(std::string_view section, std::string_view key) {
    return text::IniFile::Load(SettingsPath(m_folder)).Get(section, key);
  }

  testing::TempFolder m_temp{"marrowfin-settings"};
  const std::filesystem::path m_folder = m_temp.path();
};

TEST_F(SettingsTest, NoFileGivesTheDefaults) {
  const Settings s = LoadSettings(m_folder);
  EXPECT_FALSE(s.downloadDescriptionPictures);
  EXPECT_FALSE(s.taobaoSpaceOnly);
  // Without a file, mode 3 and type 5 are the defaults, and loading does not create the file.
  EXPECT_EQ(s.failedPictureMode, 3);
  EXPECT_EQ(s.packageType, 5);
  EXPECT_FALSE(s.unrecognisedFall);
  EXPECT_EQ(FailedPictureMode(), 3);
  EXPECT_EQ(PackageType(), 5);
  EXPECT_EQ(s.pictureConcurrency, kDefaultPictureConcurrency);
  EXPECT_EQ(PictureConcurrency(), kDefaultPictureConcurrency);
  EXPECT_FALSE(std::filesystem::exists(SettingsPath(m_folder)));
}

struct LoadCase {
  const char* file;  // UTF-8 source text of the file
  bool download;
  bool taobaoOnly;
  int mode;  // -1: the mode the process had before (set to 2 first), the "fall" value unrecognised
  int type;
  int pictures = kDefaultPictureConcurrency;  // whatever the process had before (7)
};

class LoadSettingsTest : public SettingsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSettingsTest, ReadsEachKeyByItsRule) {
  // Prime the process with mode 2 and seven pictures, so each case shows whether its file replaces
  // those values or keeps them.
  WriteFile("[DL_PIC]\r\nfall=2\r\n[SPEED]\r\npictures=7\r\n");
  ASSERT_EQ(LoadSettings(m_folder).failedPictureMode, 2);
  ASSERT_EQ(PictureConcurrency(), 7);
  const LoadCase& c = GetParam();
  WriteFile(c.file);
  const Settings s = LoadSettings(m_folder);
  const int mode = c.mode == -1 ? 2 : c.mode;
  EXPECT_EQ(s.downloadDescriptionPictures, c.download);
  EXPECT_EQ(s.taobaoSpaceOnly, c.taobaoOnly);
  EXPECT_EQ(s.failedPictureMode, mode);
  EXPECT_EQ(FailedPictureMode(), mode);
  EXPECT_EQ(s.unrecognisedFall, c.mode == -1);
  EXPECT_EQ(s.packageType, c.type);
  EXPECT_EQ(PackageType(), c.type);
  EXPECT_EQ(s.pictureConcurrency, c.pictures);
  EXPECT_EQ(PictureConcurrency(), c.pictures);
}

// Only the GBK word 真 counts as yes, so 1 and true read as no. Section names match in any case,
// blanks around = are dropped and LF endings work. An empty fall gives the default 3 without the
// unrecognised flag, while 4 or other text keeps 2. type=6 and an empty type give 5. pictures is
// read only from SPEED: 1 and 8 are taken, while 0, 9, 12 and 四 give kDefaultPictureConcurrency.
// Keys in the wrong section are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSettingsTest,
    ::testing::Values(
        LoadCase{"[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\nfall=1\r\n[SAVE]\r\ntype=4\r\n",
                 true, true, 1, 4},
        LoadCase{"[DL_PIC]\r\ndownload=1\r\ntaobao_only=假\r\n", false, false, 3, 5},
        LoadCase{"[DL_PIC]\r\ndownload=假\r\ntaobao_only=true\r\nfall=3\r\n", false, false, 3, 5},
        LoadCase{"[dl_pic]\ndownload = 真\nfall=\n[save]\ntype=5\n", true, false, 3, 5},
        LoadCase{"[DL_PIC]\r\nfall=4\r\n[SAVE]\r\ntype=6\r\n", false, false, -1, 5},
        LoadCase{"[DL_PIC]\r\nfall=保持不变\r\n[SAVE]\r\ntype=\r\n", false, false, -1, 5},
        LoadCase{"[SAVE]\r\ndownload=真\r\nfall=1\r\n", false, false, 3, 5},
        LoadCase{"[SPEED]\r\npictures=1\r\n", false, false, 3, 5, 1},
        LoadCase{"[speed]\npictures = 8\n", false, false, 3, 5, 8},
        LoadCase{"[SPEED]\r\npictures=0\r\n", false, false, 3, 5},
        LoadCase{"[SPEED]\r\npictures=9\r\n", false, false, 3, 5},
        LoadCase{"[SPEED]\r\npictures=12\r\n", false, false, 3, 5},
        LoadCase{"[SPEED]\r\npictures=四\r\n", false, false, 3, 5},
        LoadCase{"[DL_PIC]\r\npictures=6\r\n", false, false, 3, 5}));

TEST_F(SettingsTest, SaveWritesYesNoTextsAndLoadsBackTheSame) {
  WriteFile("[other]\r\nkeep=这一行\r\n");
  // Aggregate order: description pictures, Taobao space only, failure mode, package type, picture
  // concurrency.
  const Settings choices[] = {
      {true, false, 1, 4, 1}, {false, true, 2, 5, 8}, {true, true, 3, 5, 4}};
  for (const Settings& chosen : choices) {
    ASSERT_EQ(SaveSettings(m_folder, chosen), SaveResult::kSaved);
    EXPECT_EQ(FailedPictureMode(), chosen.failedPictureMode);
    EXPECT_EQ(PackageType(), chosen.packageType);
    EXPECT_EQ(PictureConcurrency(), chosen.pictureConcurrency);
    EXPECT_EQ(Value("SPEED", "pictures"), std::to_string(chosen.pictureConcurrency));
    EXPECT_EQ(Value("DL_PIC", "download"),
              text::Utf8ToGbk(chosen.downloadDescriptionPictures ? "真" : "假"));
    EXPECT_EQ(Value("DL_PIC", "taobao_only"),
              text::Utf8ToGbk(chosen.taobaoSpaceOnly ? "真" : "假"));
    const Settings loaded = LoadSettings(m_folder);
    EXPECT_EQ(loaded.downloadDescriptionPictures, chosen.downloadDescriptionPictures);
    EXPECT_EQ(loaded.taobaoSpaceOnly, chosen.taobaoSpaceOnly);
    EXPECT_EQ(loaded.failedPictureMode, chosen.failedPictureMode);
    EXPECT_EQ(loaded.packageType, chosen.packageType);
    EXPECT_EQ(loaded.pictureConcurrency, chosen.pictureConcurrency);
  }
  // The unrelated [other] section survives every save.
  EXPECT_EQ(Value("other", "keep"), text::Utf8ToGbk("这一行"));
}

TEST_F(SettingsTest, SaveCreatesAMissingOptionsFolder) {
  // The options folder is created by the save. The mode is written as its number under DL_PIC fall
  // and the type under SAVE type.
  ASSERT_EQ(SaveSettings(m_folder, {true, false, 2, 4}), SaveResult::kSaved);
  EXPECT_EQ(Value("DL_PIC", "fall"), "2");
  EXPECT_EQ(Value("SAVE", "type"), "4");
}

TEST_F(SettingsTest, SaveWithoutAFailureModeStoresOnlyTheCheckBoxesAndTheConcurrency) {
  WriteFile("[DL_PIC]\r\nfall=1\r\n[SAVE]\r\ntype=4\r\n");
  LoadSettings(m_folder);
  // Mode 0 still writes both check boxes and the concurrency, but fall and type keep 1 and 4, in
  // the file and in the process.
  EXPECT_EQ(SaveSettings(m_folder, {true, true, 0, 5, 6}), SaveResult::kNoFailedPictureMode);
  EXPECT_EQ(Value("DL_PIC", "download"), text::Utf8ToGbk("真"));
  EXPECT_EQ(Value("DL_PIC", "taobao_only"), text::Utf8ToGbk("真"));
  EXPECT_EQ(Value("SPEED", "pictures"), "6");
  EXPECT_EQ(Value("DL_PIC", "fall"), "1");
  EXPECT_EQ(Value("SAVE", "type"), "4");
  EXPECT_EQ(FailedPictureMode(), 1);
  EXPECT_EQ(PackageType(), 4);
  EXPECT_EQ(PictureConcurrency(), 6);
}

TEST_F(SettingsTest, AConcurrencyOutOfRangeIsNotSaved) {
  WriteFile("[SPEED]\r\npictures=2\r\n");
  LoadSettings(m_folder);
  for (const int pictures : {0, 9, -1}) {
    SCOPED_TRACE(pictures);
    // An out-of-range concurrency is no error: the save succeeds, and the stored 2 and the process
    // value 2 both stay.
    EXPECT_EQ(SaveSettings(m_folder, {false, false, 3, 5, pictures}), SaveResult::kSaved);
    EXPECT_EQ(Value("SPEED", "pictures"), "2");
    EXPECT_EQ(PictureConcurrency(), 2);
  }
}

TEST_F(SettingsTest, SaveWithAnUnknownModeWritesTheTypeOnly) {
  WriteFile("[DL_PIC]\r\nfall=2\r\n");
  LoadSettings(m_folder);
  // Mode -1 leaves fall and the process mode at 2, but still writes type 4 and returns kSaved.
  EXPECT_EQ(SaveSettings(m_folder, {false, false, -1, 4}), SaveResult::kSaved);
  EXPECT_EQ(Value("DL_PIC", "fall"), "2");
  EXPECT_EQ(Value("SAVE", "type"), "4");
  EXPECT_EQ(FailedPictureMode(), 2);
  EXPECT_EQ(PackageType(), 4);
}

TEST_F(SettingsTest, AFailedWriteIsReportedAndChangesNothing) {
  WriteFile("[DL_PIC]\r\nfall=1\r\n");
  LoadSettings(m_folder);
  const int typeBefore = PackageType();
  // "options" is a file here, so the settings file cannot be created under it.
  const std::filesystem::path blocked = m_folder / "blocked";
  std::filesystem::create_directories(blocked);
  std::ofstream(blocked / "options") << "not a folder";
  // Neither the process mode nor the type changes after the failed write.
  EXPECT_EQ(SaveSettings(blocked, {true, true, 3, 4}), SaveResult::kWriteFailed);
  EXPECT_EQ(FailedPictureMode(), 1);
  EXPECT_EQ(PackageType(), typeBefore);
  // The failed write is reported even with mode 0, ahead of kNoFailedPictureMode.
  EXPECT_EQ(SaveSettings(blocked, {true, true, 0, 4}), SaveResult::kWriteFailed);
}

TEST_F(SettingsTest, RetryRoundsLoadFromASectionOfTheirOwn) {
  // Each case first loads rounds=4, so a 0 result shows that missing, out-of-range or malformed
  // text (6, -1, 2x, 02) resets the rounds to 0 rather than keeping 4. A lower-case [retry] with
  // blanks around = is still read.
  const struct {
    const char* file;
    int rounds;
  } cases[] = {
      {"[DL_PIC]\r\nfall=1\r\n", 0},   {"[RETRY]\r\nrounds=0\r\n", 0},
      {"[RETRY]\r\nrounds=3\r\n", 3},  {"[retry]\nrounds = 5\n", 5},
      {"[RETRY]\r\nrounds=6\r\n", 0},  {"[RETRY]\r\nrounds=-1\r\n", 0},
      {"[RETRY]\r\nrounds=2x\r\n", 0}, {"[RETRY]\r\nrounds=02\r\n", 0},
      {"[SAVE]\r\nrounds=2\r\n", 0},
  };
  for (const auto& c : cases) {
    WriteFile("[RETRY]\r\nrounds=4\r\n");
    ASSERT_EQ(LoadSettings(m_folder).retryRounds, 4);
    WriteFile(c.file);
    EXPECT_EQ(LoadSettings(m_folder).retryRounds, c.rounds) << c.file;
    EXPECT_EQ(RetryRounds(), c.rounds) << c.file;
  }
}

TEST_F(SettingsTest, RetryRoundsAreSavedLikeTheCheckBoxesAndTakeEffectWhenSaved) {
  WriteFile("[RETRY]\r\nrounds=1\r\n");
  LoadSettings(m_folder);
  Settings chosen{true, false, 2, 5};
  chosen.retryRounds = 4;
  ASSERT_EQ(SaveSettings(m_folder, chosen), SaveResult::kSaved);
  EXPECT_EQ(Value("RETRY", "rounds"), "4");
  EXPECT_EQ(RetryRounds(), 4);
  EXPECT_EQ(LoadSettings(m_folder).retryRounds, 4);

  // Stored also when the missing failure mode stops the rest.
  chosen.failedPictureMode = 0;
  chosen.retryRounds = 2;
  ASSERT_EQ(SaveSettings(m_folder, chosen), SaveResult::kNoFailedPictureMode);
  EXPECT_EQ(Value("RETRY", "rounds"), "2");
  EXPECT_EQ(RetryRounds(), 2);

  chosen.failedPictureMode = 3;
  // Out-of-range rounds are clamped on save: 9 is stored as 5 and -3 as 0.
  const std::pair<int, const char*> clamped[] = {{9, "5"}, {-3, "0"}};
  for (const auto& [rounds, stored] : clamped) {
    chosen.retryRounds = rounds;
    ASSERT_EQ(SaveSettings(m_folder, chosen), SaveResult::kSaved);
    EXPECT_EQ(Value("RETRY", "rounds"), stored);
    EXPECT_EQ(RetryRounds(), std::stoi(stored));
  }

  // A failed write changes nothing.
  const std::filesystem::path blocked = m_folder / "blocked";
  std::filesystem::create_directories(blocked);
  std::ofstream(blocked / "options") << "not a folder";
  chosen.retryRounds = 3;
  EXPECT_EQ(SaveSettings(blocked, chosen), SaveResult::kWriteFailed);
  // The last clamped save left 0, and the failed save of 3 does not change it.
  EXPECT_EQ(RetryRounds(), 0);
}

// The import folder is stored as it is (GBK, backslashes and all), also without a failure mode,
// and an empty one clears what was stored.
TEST_F(SettingsTest, TheImportFolderRoundTrips) {
  EXPECT_EQ(LoadSettings(m_folder).importFolder, "");
  Settings chosen{true, false, 2, 5};
  // A Windows path, a POSIX path with a blank and full-width brackets, one ending in a backslash,
  // and an empty one, each read back byte for byte.
  const std::pair<const char*, int> saves[] = {
      {"D:\\淘宝数据包", 2}, {"/srv/x y/（新）", 0}, {"E:\\a\\", 3}, {"", 1}};
  for (const auto& [folder, mode] : saves) {
    SCOPED_TRACE(folder);
    chosen.importFolder = text::Utf8ToGbk(folder);
    chosen.failedPictureMode = mode;
    ASSERT_EQ(SaveSettings(m_folder, chosen),
              mode == 0 ? SaveResult::kNoFailedPictureMode : SaveResult::kSaved);
    EXPECT_EQ(Value("PATHS", "import_folder"), text::Utf8ToGbk(folder));
    EXPECT_EQ(LoadSettings(m_folder).importFolder, text::Utf8ToGbk(folder));
  }
  WriteFile("[paths]\r\nimport_folder = D:\\店铺\r\n");
  EXPECT_EQ(LoadSettings(m_folder).importFolder, text::Utf8ToGbk("D:\\店铺"));
  // The key counts only under PATHS; under SAVE it is ignored.
  WriteFile("[SAVE]\r\nimport_folder=D:\\店铺\r\n");
  EXPECT_EQ(LoadSettings(m_folder).importFolder, "");
}

TEST(RetryRoundsFromTextTest, OnlyTheNumbersZeroToFive) {
  for (int rounds = 0; rounds <= kMaxRetryRounds; ++rounds)
    EXPECT_EQ(RetryRoundsFromText(std::to_string(rounds)), rounds);
  // No blanks, signs, leading zeros or decimals are accepted, and nothing above 5.
  for (const char* bad : {"", "6", "-1", " 1", "1 ", "01", "x", "1.0", "10"})
    EXPECT_EQ(RetryRoundsFromText(bad), std::nullopt) << bad;
}

TEST(FailedPictureModeTextTest, EntriesMapBothWays) {
  for (int mode = 1; mode <= 3; ++mode) {
    EXPECT_FALSE(FailedPictureModeText(mode).empty());
    EXPECT_EQ(FailedPictureModeFromText(FailedPictureModeText(mode)), mode);
  }
  EXPECT_EQ(FailedPictureModeText(2), text::Utf8ToGbk("删除图片"));
  // Mode 0 has no text and empty text maps back to 0, while text that names no mode gives -1.
  EXPECT_EQ(FailedPictureModeText(0), "");
  EXPECT_EQ(FailedPictureModeFromText(""), 0);
  EXPECT_EQ(FailedPictureModeFromText(text::Utf8ToGbk("重新下载")), -1);
}

}  // namespace
}  // namespace marrowfin::settings
