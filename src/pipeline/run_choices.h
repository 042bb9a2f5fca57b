#pragma once
// RunChoices: the user's choices for one packaging run, built by the desktop program or the
// command line and handed to RunController::StartRun. Each choice reaches the run by exactly one
// route:
//
// Read live, each time the run uses them (a change during the run affects the work after it):
// - packageKind: for each item (the fields extracted, the picture extension, the record) and at
//   completion (the file written). The desktop program reads the package type saved last.
// - failedPictureMode: at each description picture whose download failed.
// - the two picture check boxes ("下载描述图片", "只下载淘宝空间图片"): not held here; the run
//   reads them through ui::UiServices (DownloadDescriptionPicturesChecked,
//   TaobaoSpaceOnlyChecked), per item and per picture.
// - the package path: the save-path box, read through the run controller at completion.
//
// Fixed when the run starts:
// - the save target's picture folder: StartRun takes the controller's save target, creates its
//   picture folder, and every picture of the run goes there even when "更改" picks another path
//   during the run;
// - every choice in the section "fixed when the run starts" below.
//
// Thread safety: a RunChoices is copied into the run when it starts; the run then only reads it,
// from any worker thread, so a live source must be safe to call from any thread.

#include <functional>
#include <utility>

#include "pipeline/package_format.h"
#include "pipeline/price_rule.h"
#include "pipeline/title_rules.h"
#include "settings/settings.h"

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

/// The defaults are the choices of a program without a settings file.
struct RunChoices {
  // ---- read live ------------------------------------------------------------------------------

  /// Which package the run builds and writes.
  LiveChoice<PackageKind> packageKind{PackageKind::kTaobaoAssistant};
  /// What happens to a description picture whose download failed, as the settings number it:
  /// settings::kKeepFailedPictures, kDeleteFailedPictures or kRetryThenDeleteFailedPictures; any
  /// other value (0: none chosen) keeps the picture's address as settings::kKeepFailedPictures
  /// does.
  LiveChoice<int> failedPictureMode{settings::kRetryThenDeleteFailedPictures};

  // ---- fixed when the run starts --------------------------------------------------------------
  // The choices coming with later work belong here, each read once when the run starts: the
  // retry rounds of an item (0 to 5), the price rules, the title rules and the number of
  // pictures downloaded at once (1 to 8).

  /// The price column of a package whose format uses the price rule (the Taobao Assistant
  /// package); the default passes the retail price on untouched.
  PriceRule priceRule;
  /// Applied to each item's cleaned, non-empty title before it names the description folder and
  /// goes into the record; the default changes nothing.
  TitleRules titleRules;
};

}  // namespace marrowfin::pipeline
