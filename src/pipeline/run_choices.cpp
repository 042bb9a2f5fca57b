/*
 * Turns saved settings into the choices a run starts with: the failure-mode number is mapped to a
 * mode, and each other setting is copied or converted into a RunChoices whose live choices hold
 * fixed values.
 */
#include "pipeline/run_choices.h"

#include "package/package_format.h"

namespace marrowfin::pipeline {

FailedPictureMode FailedPictureModeFromSetting(int failedPictureMode) {
  switch (failedPictureMode) {
    case settings::kDeleteFailedPictures:
      return FailedPictureMode::kDelete;
    case settings::kRetryThenDeleteFailedPictures:
      return FailedPictureMode::kRetryThenDelete;
    // Any unlisted number, including 0, keeps failed pictures as they are.
    default:
      return FailedPictureMode::kKeep;
  }
}

RunChoices RunChoicesFromSettings(const settings::Settings& saved) {
  RunChoices choices;
  choices.packageKind = package::PackageKindFromSetting(saved.packageType);
  choices.failedPictureMode = FailedPictureModeFromSetting(saved.failedPictureMode);
  // Copied unclamped; RunContext clamps concurrency and retry rounds to their bounds at each use.
  choices.pictureConcurrency = saved.pictureConcurrency;
  choices.retryRounds = saved.retryRounds;
  choices.priceRule = rules::PriceRuleFromSettings(saved.price).value_or(rules::PriceRule{});
  choices.titleRules = rules::TitleRulesFromSettings(saved.title);
  choices.importFolder = saved.importFolder;
  return choices;
}

}  // namespace marrowfin::pipeline
