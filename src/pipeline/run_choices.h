#pragma once
// RunChoices: the user's choices for one packaging run, built from the saved settings
// (RunChoicesFromSettings) by the desktop program, which then puts in its two live sources, and
// by the command line, which then puts in the options given; handed to RunController::StartRun.
// Each choice reaches the run by exactly one route:
//
// Read live, each time the run uses them (a change during the run affects the work after it):
// - packageKind: for each item (the fields extracted, the picture extension, the record) and at
//   completion (the file written). The desktop program reads the package type saved last.
// - failedPictureMode: once per picture pass of a description, when its downloads have come
//   back (it decides which pictures are downloaded again and how every failed one is handled).
// - the two picture check boxes ("下载描述图片", "只下载淘宝空间图片"): not held here; the run
//   reads them through ui::UiServices (DownloadDescriptionPicturesChecked,
//   TaobaoSpaceOnlyChecked), "下载描述图片" per item, "只下载淘宝空间图片" when a picture pass
//   launches its downloads.
//
// Fixed when the run starts:
// - the whole save target (package path, picture folder, base name): StartRun takes the
//   controller's save target, checks it and creates its picture folder; the package is written
//   to its path and every picture of the run goes to its folder, even when "更改" or typing
//   into the save-path box picks another path during the run (that path is the next run's);
// - every choice in the section "fixed when the run starts" below.
//
// Thread safety: a RunChoices is copied into the run when it starts; the run then only reads it,
// from any worker thread, so a live source must be safe to call from any thread.

#include <chrono>
#include <functional>
#include <utility>

#include "package/package_kind.h"
#include "rules/price_rule.h"
#include "rules/title_rules.h"
#include "settings/settings.h"
#include "text/text.h"

namespace marrowfin::pipeline {

/// A choice the run reads each time it uses it: a fixed value, or a source asked every time.
template <typename T>
class LiveChoice {
 public:
  /// A choice that never changes during the run (implicit, so a plain value can be assigned).
  LiveChoice(T value) : m_value(std::move(value)) {}
  /// A choice read from source at each use (source must be callable from any thread).
  static LiveChoice ReadFrom(std::function<T()> source) {
    LiveChoice choice{T{}};
    choice.m_source = std::move(source);
    return choice;
  }

  /// The choice as it is now.
  T Now() const { return m_source ? m_source() : m_value; }

 private:
  T m_value{};
  std::function<T()> m_source;
};

/// What happens to a description picture whose download failed.
enum class FailedPictureMode {
  /// "保持不变": the description goes on naming the remote picture.
  kKeep,
  /// "删除图片": the picture is removed from the description.
  kDelete,
  /// "重新下载 仍失败删除": downloaded once more, removed when that fails too.
  kRetryThenDelete,
};

/// The mode of a settings failedPictureMode number (settings::kKeepFailedPictures,
/// kDeleteFailedPictures, kRetryThenDeleteFailedPictures); kKeep for any other number (0: none
/// chosen), which leaves the description as it is.
FailedPictureMode FailedPictureModeFromSetting(int failedPictureMode);

/// How a run holds through a network outage: when for at least detectAfter every transfer that
/// ended (of at least two workers) failed on the way (no connection, a connection reset, no
/// answer) and none got an answer, the run holds instead of failing its items, probes the
/// marketplace at probeInterval (doubled after each probe that fails, up to maxProbeInterval)
/// and goes on by itself once an answer comes back; the transfers hit by the outage are made
/// again. A hold longer than maxOutage ends the run as a stop does, the journal kept.
struct OutageRules {
  std::chrono::milliseconds detectAfter{5000};
  std::chrono::milliseconds probeInterval{2000};
  std::chrono::milliseconds maxProbeInterval{30000};
  /// 0: the run never holds (a transfer that fails on the way fails its picture or item at once).
  std::chrono::milliseconds maxOutage{10 * 60 * 1000};
};

/// What a run does with the journal an earlier, unfinished run left at its save target.
enum class JournalStart {
  /// Starts afresh; the journal is kept under another name (said in the log).
  kSetAside,
  /// Continues the journal when it is one of the same items and choices; otherwise sets it aside
  /// and starts afresh.
  kContinue,
  /// Starts afresh and removes the journal (the user said no to continuing it).
  kDiscard,
};

/// The defaults are the choices of a program without a settings file.
struct RunChoices {
  // ---- read live ------------------------------------------------------------------------------

  /// Which package the run builds and writes.
  LiveChoice<package::PackageKind> packageKind{package::PackageKind::kTaobaoAssistant};
  /// What happens to a description picture whose download failed.
  LiveChoice<FailedPictureMode> failedPictureMode{FailedPictureMode::kRetryThenDelete};

  // ---- fixed when the run starts --------------------------------------------------------------
  // The choices coming with later work belong here, each read once when the run starts: the
  // number of pictures downloaded at once, the retry rounds, the price rules, the title rules
  // and the import folder.

  /// How many pictures each worker downloads at once, settings::kMinPictureConcurrency to
  /// kMaxPictureConcurrency (values outside are taken as the nearer bound); 1 downloads them one
  /// after the other.
  int pictureConcurrency = settings::kDefaultPictureConcurrency;

  /// Retry rounds ("失败宝贝重试次数"): after the five workers have done the list, the items that
  /// failed for a reason another attempt may clear (MayPassOnRetry, failed_items.h) are run again
  /// by the five workers, at most this many rounds (0 to settings::kMaxRetryRounds; values
  /// outside are taken as the nearest), before the package is written. 0: no retry.
  int retryRounds = 0;

  /// The price column of a package whose format uses the price rule (the Taobao Assistant
  /// package); the default passes the retail price on untouched.
  rules::PriceRule priceRule;
  /// Applied to each item's cleaned, non-empty title before it names the description folder and
  /// goes into the record; the default changes nothing.
  rules::TitleRules titleRules;

  /// The folder (GBK) in which the package and its picture folder will lie on the machine that
  /// imports them ("导入电脑上的数据包文件夹", e.g. "D:\淘宝数据包"): the description's picture
  /// addresses point there (SaveTarget::PictureFolderAddress). Empty, the default: they point at
  /// this machine's picture folder. A folder that is not whole GBK text or that a Windows folder
  /// cannot be is refused when the run starts (CheckImportFolder).
  text::Text importFolder;

  /// Whether the run completes the package already at the save target's path instead of
  /// replacing it: the run's records join that package's records, one record per offer, the
  /// run's where an offer is in both (retrying the failed items of a package).
  bool mergeWithPackage = false;

  // ---- how the run goes (not choices of the package) ------------------------------------------

  /// Whether a picture address downloaded once in the run is taken from that download when asked
  /// again (by any item) instead of being downloaded again; off only to compare with.
  bool fetchEachPictureOnce = true;

  /// How the run holds through a network outage.
  OutageRules outage;

  /// What becomes of an unfinished journal of an earlier run at the save target (run_journal.h).
  JournalStart journalStart = JournalStart::kSetAside;
};

/// The choices of saved settings, every one a fixed value: the package kind and the failure mode
/// of their settings numbers (PackageKindFromSetting, FailedPictureModeFromSetting), the picture
/// concurrency, the retry rounds, the price rule (the default rule when the stored one is not
/// valid: PriceRuleFromSettings tells a caller that must refuse it), the title rules and the
/// import folder. The two picture check boxes are not run choices (see above).
RunChoices RunChoicesFromSettings(const settings::Settings& saved);

}  // namespace marrowfin::pipeline
