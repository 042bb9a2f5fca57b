/*
 * Loads and saves the picture, package and path choices of options.ini, and keeps the failure
 * mode, package kind, picture concurrency and retry rounds in process-wide atomics that the
 * accessor functions read. LoadSettings sets each atomic from the file before copying it into the
 * returned Settings, and pulls in the price and title rules through rule_settings. SaveSettings
 * starts from the existing file so that its other lines survive. It writes the rules file and then
 * the INI, and it updates the atomics only after both writes succeed. The combo-box helpers turn
 * failure modes into their GBK entries and back.
 */
#include "settings/settings.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <utility>

#include "text/gbk.h"
#include "text/ini_file.h"

namespace marrowfin::settings {
namespace {

constexpr std::string_view kPictureSection = "DL_PIC";
constexpr std::string_view kSaveSection = "SAVE";
constexpr std::string_view kSpeedSection = "SPEED";
constexpr std::string_view kRetrySection = "RETRY";
constexpr std::string_view kPathsSection = "PATHS";

// Starts at 0, meaning no mode, until a load or save gives one; g_packageType starts at 0
// likewise.
std::atomic<int> g_failedPictureMode{0};
std::atomic<int> g_packageType{0};
std::atomic<int> g_pictureConcurrency{kDefaultPictureConcurrency};
std::atomic<int> g_retryRounds{0};

const std::string& YesText() { return GBK("真"); }
const std::string& NoText() { return GBK("假"); }

}  // namespace

std::filesystem::path SettingsPath(const std::filesystem::path& programFolder) {
  return programFolder / "options" / "options.ini";
}

Settings LoadSettings(const std::filesystem::path& programFolder) {
  const text::IniFile ini = text::IniFile::Load(SettingsPath(programFolder));
  Settings settings;
  settings.downloadDescriptionPictures = ini.Get(kPictureSection, "download", "") == YesText();
  settings.taobaoSpaceOnly = ini.Get(kPictureSection, "taobao_only", "") == YesText();

  const std::string fall = ini.Get(kPictureSection, "fall", "");
  // A missing key reads as empty, so a file without "fall" gives mode 3.
  if (fall.empty()) {
    g_failedPictureMode = kRetryThenDeleteFailedPictures;
  } else if (fall == "1" || fall == "2" || fall == "3") {
    g_failedPictureMode = fall[0] - '0';
  } else {
    settings.unrecognisedFall = true;
  }
  // Any other text keeps the mode the process had: none (0) before the first save.
  settings.failedPictureMode = g_failedPictureMode;

  // Only the exact text "4" selects the business package; a missing key, "5" or anything else
  // gives 5.
  g_packageType = ini.Get(kSaveSection, "type", "") == "4" ? kBusinessAssistantPackage
                                                           : kTaobaoAssistantPackage;
  settings.packageType = g_packageType;

  const std::string pictures = ini.Get(kSpeedSection, "pictures", "");
  // A single digit is required before it is converted: "12" or an empty value gives the default,
  // and "0" is a digit but is rejected by IsPictureConcurrency, giving 8.
  const bool oneDigit = pictures.size() == 1 && pictures[0] >= '0' && pictures[0] <= '9';
  g_pictureConcurrency = oneDigit && IsPictureConcurrency(pictures[0] - '0')
                             ? pictures[0] - '0'
                             : kDefaultPictureConcurrency;
  settings.pictureConcurrency = g_pictureConcurrency;
  // A value out of range such as "7" gives nullopt and so 0 rounds.
  g_retryRounds = RetryRoundsFromText(ini.Get(kRetrySection, "rounds", "")).value_or(0);
  settings.retryRounds = g_retryRounds;
  settings.importFolder = ini.Get(kPathsSection, "import_folder", "");
  settings.price = ReadPriceSettings(ini);
  settings.title = ReadTitleSettings(ini);
  // A status other than kRead comes with an empty list, and bad lines are not carried into
  // Settings.
  TitleRulesFile rulesFile = LoadTitleReplacements(programFolder);
  settings.title.replacements = std::move(rulesFile.replacements);
  settings.titleRulesFile = rulesFile.status;
  return settings;
}

SaveResult SaveSettings(const std::filesystem::path& programFolder, const Settings& settings) {
  const std::filesystem::path path = SettingsPath(programFolder);
  // Loaded first so that sections and keys this function does not set are written back unchanged.
  text::IniFile ini = text::IniFile::Load(path);
  ini.Set(kPictureSection, "download", settings.downloadDescriptionPictures ? YesText() : NoText());
  ini.Set(kPictureSection, "taobao_only", settings.taobaoSpaceOnly ? YesText() : NoText());
  // Stored with the check boxes: an unchosen failure mode does not hold these back.
  const bool knownConcurrency = IsPictureConcurrency(settings.pictureConcurrency);
  if (knownConcurrency)
    ini.Set(kSpeedSection, "pictures", std::to_string(settings.pictureConcurrency));
  // Out-of-range values are pulled into range rather than rejected: 9 is stored as 5 and -1 as 0.
  const int rounds = std::clamp(settings.retryRounds, 0, kMaxRetryRounds);
  ini.Set(kRetrySection, "rounds", std::to_string(rounds));
  ini.Set(kPathsSection, "import_folder", settings.importFolder);

  const int mode = settings.failedPictureMode;
  const bool noMode = mode == 0;
  const bool knownMode = mode >= kKeepFailedPictures && mode <= kRetryThenDeleteFailedPictures;
  const int type = settings.packageType == kBusinessAssistantPackage ? kBusinessAssistantPackage
                                                                     : kTaobaoAssistantPackage;
  // With mode 0, neither "fall" nor "type" is written. A nonzero unknown mode such as 7 still
  // writes "type" but leaves "fall", and its atomic, as they were.
  if (!noMode) {
    if (knownMode) ini.Set(kPictureSection, "fall", std::to_string(mode));
    ini.Set(kSaveSection, "type", std::to_string(type));
  }
  // The rules are stored with the check boxes, whether or not a failure mode was chosen.
  WritePriceSettings(ini, settings.price);
  WriteTitleSettings(ini, settings.title);

  // A missing options folder would otherwise lose the user's choices without a word.
  std::error_code error;
  // The error is ignored here; a folder that cannot be made shows up as a failed write below.
  std::filesystem::create_directories(path.parent_path(), error);
  // The rules file goes first; if the INI save then fails, the new rules file stays on disk.
  if (!SaveTitleReplacements(programFolder, settings.title.replacements))
    return SaveResult::kWriteFailed;
  if (!ini.Save(path)) return SaveResult::kWriteFailed;

  // The integers follow the file: they take only values that were stored.
  if (knownConcurrency) g_pictureConcurrency = settings.pictureConcurrency;
  g_retryRounds = rounds;
  // Returns after concurrency and rounds were updated but before the package kind, so
  // g_packageType keeps its old value.
  if (noMode) return SaveResult::kNoFailedPictureMode;
  if (knownMode) g_failedPictureMode = mode;
  g_packageType = type;
  return SaveResult::kSaved;
}

int FailedPictureMode() { return g_failedPictureMode; }

int PackageType() { return g_packageType; }

int PictureConcurrency() { return g_pictureConcurrency; }

bool IsPictureConcurrency(int value) {
  return value >= kMinPictureConcurrency && value <= kMaxPictureConcurrency;
}

int RetryRounds() { return g_retryRounds; }

std::optional<int> RetryRoundsFromText(std::string_view text) {
  // A single character from '0' to '5' is required; "05", "6" and "-1" all fail.
  if (text.size() != 1 || text[0] < '0' || text[0] - '0' > kMaxRetryRounds) return std::nullopt;
  return text[0] - '0';
}

text::Text FailedPictureModeText(int mode) {
  switch (mode) {
    case kKeepFailedPictures:
      return GBK("保持不变");
    case kDeleteFailedPictures:
      return GBK("删除图片");
    case kRetryThenDeleteFailedPictures:
      return GBK("重新下载 仍失败删除");
    default:
      return {};
  }
}

int FailedPictureModeFromText(std::string_view comboText) {
  // The empty text means no mode was chosen (0), which is kept apart from an unknown entry (-1).
  if (comboText.empty()) return 0;
  for (int mode = kKeepFailedPictures; mode <= kRetryThenDeleteFailedPictures; ++mode) {
    // Compares against the very texts FailedPictureModeText produces, so modes 1 to 3 go to text
    // and back unchanged.
    if (comboText == FailedPictureModeText(mode)) return mode;
  }
  return -1;
}

}  // namespace marrowfin::settings
