#pragma once
// The user's picture and package choices, stored in options/options.ini (GBK INI) under the
// program folder:
//
//   [DL_PIC]  download=真|假  taobao_only=真|假  fall=1|2|3
//   [SAVE]    type=4|5
//   [SPEED]   pictures=1..8
//   [RETRY]   rounds=0..5
//   [PATHS]   import_folder=<folder of the package on the importing machine, or empty>
//
// and the price and title rules in sections and a file of their own (settings/rule_settings.h);
// a run takes the rules and the import folder loaded or saved last, once, when it starts.
//
// The two check-box values are read live by the engine through ui::UiServices; the failure mode,
// the package kind, the picture concurrency and the retry rounds live in process-wide integers
// that change only when the file is loaded or saved, so a run of the desktop program uses the
// choice that was loaded or saved last (the program hands them to the run as its
// pipeline::RunChoices; the engine never reads the integers itself).
//
// Thread safety: FailedPictureMode(), PackageType() and PictureConcurrency() may be read from any
// thread at any time.
// LoadSettings and SaveSettings may run on any thread; two saves at once to the same folder
// leave one of them in the file.

#include <filesystem>
#include <optional>
#include <string_view>

#include "settings/rule_settings.h"
#include "text/text.h"

namespace marrowfin::settings {

/// failedPictureMode values: what happens to a description picture whose download failed.
inline constexpr int kKeepFailedPictures = 1;
inline constexpr int kDeleteFailedPictures = 2;
inline constexpr int kRetryThenDeleteFailedPictures = 3;
/// packageType values.
inline constexpr int kBusinessAssistantPackage = 4;
inline constexpr int kTaobaoAssistantPackage = 5;
/// pictureConcurrency values: how many pictures a download worker fetches at once.
inline constexpr int kMinPictureConcurrency = 1;
inline constexpr int kMaxPictureConcurrency = 8;
inline constexpr int kDefaultPictureConcurrency = 8;
/// retryRounds values: 0 (no retry, the default) to kMaxRetryRounds.
inline constexpr int kMaxRetryRounds = 5;

struct Settings {
  bool downloadDescriptionPictures = false;
  bool taobaoSpaceOnly = false;
  /// 1, 2 or 3; 0 when no mode is chosen.
  int failedPictureMode = kRetryThenDeleteFailedPictures;
  /// 4 or 5.
  int packageType = kTaobaoAssistantPackage;
  /// kMinPictureConcurrency to kMaxPictureConcurrency.
  int pictureConcurrency = kDefaultPictureConcurrency;
  /// Set by LoadSettings when the file's "fall" value was none of empty, "1", "2" and "3": the
  /// failure mode was then left as it was, and no choice of it should be shown as loaded.
  bool unrecognisedFall = false;
  /// How many retry rounds the failed items of a run get, 0..kMaxRetryRounds.
  int retryRounds = 0;
  /// The folder (GBK, as the file holds it) in which the package and its picture folder will lie
  /// on the machine that imports them; empty: the picture addresses name this machine's folder.
  text::Text importFolder = {};

  // ---- price and title rules ------------------------------------------------------------------
  /// [PRICE], as the file holds it.
  PriceSettings price = {};
  /// [TITLE] and the rules file.
  TitleSettings title = {};
  /// How the rules file was read; any status but kRead leaves title.replacements empty.
  TitleRulesFileStatus titleRulesFile = TitleRulesFileStatus::kRead;
};

/// The settings file of programFolder: programFolder/options/options.ini.
std::filesystem::path SettingsPath(const std::filesystem::path& programFolder);

/// Reads the settings file (a missing file or key reads as the empty text) and sets the three
/// process-wide integers: "fall" empty gives 3, "1".."3" that mode, any other text leaves the
/// mode as it was (0 before the first load or save) and sets unrecognisedFall; "type" "4" gives
/// 4, anything else 5; "pictures" (section "SPEED") "1".."8" gives that number, anything else
/// kDefaultPictureConcurrency; "rounds" (section "RETRY") 0..5 gives that many retry rounds,
/// anything else 0. Returns the check-box values and the integers as they are afterwards, with
/// the price and title rules of their sections and the rules file and the import folder
/// ("import_folder" of section "PATHS", empty when missing).
Settings LoadSettings(const std::filesystem::path& programFolder);

enum class SaveResult {
  /// Every value was written and the integers took the saved values.
  kSaved,
  /// No failure mode was chosen (failedPictureMode 0): only the check-box values, the picture
  /// concurrency, the retry rounds and the rules were written (and their integers set); the
  /// caller shows "请设置图片下载失败处理方式".
  kNoFailedPictureMode,
  /// The settings file or the rules file could not be written; the integers did not change (a
  /// rules file written before the settings file failed stays written).
  kWriteFailed,
};

/// Writes settings into the settings file (creating the options folder when missing), keeping
/// every other line of the file, then sets the integers. A failedPictureMode outside 0..3 or a
/// pictureConcurrency outside 1..8 is not written and leaves its integer unchanged; packageType
/// 4 is written as "4", any other as "5"; retryRounds is written (and its integer set) even
/// without a failure mode, clamped to 0..kMaxRetryRounds. The price and title rules are written
/// with the check-box values (also without a failure mode), the replacements into the rules file
/// before the settings file; so is the import folder, as it is.
SaveResult SaveSettings(const std::filesystem::path& programFolder, const Settings& settings);

/// The process-wide failure mode: 1, 2 or 3, or 0 before any load or save gave one.
int FailedPictureMode();
/// The process-wide package kind: 4 or 5, or 0 before the first load or save.
int PackageType();
/// The process-wide picture concurrency: 1..8, kDefaultPictureConcurrency before the first load
/// or save.
int PictureConcurrency();
/// True for a picture concurrency the settings accept (kMinPictureConcurrency to
/// kMaxPictureConcurrency).
bool IsPictureConcurrency(int value);
/// The process-wide retry rounds of failed items: 0..kMaxRetryRounds (0 before any load or save).
int RetryRounds();
/// The retry rounds of a settings-file or command-line text: 0..kMaxRetryRounds for the decimal
/// numbers 0 to 5 (nothing else around them), nothing for any other text.
std::optional<int> RetryRoundsFromText(std::string_view text);

/// The combo-box entry of a failure mode ("保持不变", "删除图片", "重新下载 仍失败删除", GBK);
/// empty for any other value.
text::Text FailedPictureModeText(int mode);
/// The failure mode of a combo-box text: 1..3 for the three entries, 0 for the empty text, -1 for
/// any other text.
int FailedPictureModeFromText(std::string_view comboText);

}  // namespace marrowfin::settings
