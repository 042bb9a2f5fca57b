#include "cli/package_command.h"

#include <chrono>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

#include "api/credentials.h"
#include "api/endpoints.h"
#include "cli/terminal_ui.h"
#include "itemlist/item_list.h"
#include "itemlist/list_file.h"
#include "net/cancel_token.h"
#include "net/credential_loader.h"
#include "pipeline/run_controller.h"
#include "settings/settings.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

Progress ProgressOf(const pipeline::RunSnapshot& counters) {
  Progress progress;
  progress.totalItems = counters.totalItems;
  progress.succeededItems = counters.succeededItems;
  progress.doneItems = counters.itemsDone;
  progress.failedItems = counters.itemsDone - counters.succeededItems;
  return progress;
}

}  // namespace

settings::Settings ResolveChoices(const PackageOptions& options, const settings::Settings& stored) {
  settings::Settings choices;
  choices.downloadDescriptionPictures =
      options.descriptionPictures.value_or(stored.downloadDescriptionPictures);
  choices.taobaoSpaceOnly = options.taobaoSpaceOnly.value_or(stored.taobaoSpaceOnly);
  choices.failedPictureMode = options.failedPictureMode.value_or(stored.failedPictureMode);
  choices.packageType = options.packageType.value_or(stored.packageType);
  ResolveRuleSettings(options.rules, stored, choices);
  return choices;
}

int RunPackageCommand(const PackageOptions& options, TerminalUi& ui,
                      const std::atomic<bool>& interrupted, net::CancelToken& interruptToken) {
  const std::filesystem::path folder = api::ProgramFolder();
  api::SetEndpoints(api::LoadEndpoints(folder));

  const settings::Settings choices = ResolveChoices(options, settings::LoadSettings(folder));
  // The command line's choices stay as they are for the whole run.
  pipeline::RunChoices runChoices;
  runChoices.packageKind = pipeline::PackageKindFromSetting(choices.packageType);
  runChoices.failedPictureMode = choices.failedPictureMode;
  ui.SetPictureChoices(choices.downloadDescriptionPictures, choices.taobaoSpaceOnly);
  // The rules in force are named before the run, so that none applies unseen.
  std::string rulesError;
  if (!RunRulesOf(choices, runChoices.priceRule, runChoices.titleRules, rulesError)) {
    ui.WriteLine("marrowfin-cli: " + rulesError);
    return kExitFailed;
  }
  for (const std::string& line :
       DescribeRules(runChoices.priceRule, runChoices.titleRules, runChoices.packageKind.Now()))
    ui.WriteLine(line);

  itemlist::ItemList list;
  if (!itemlist::ImportList(options.listPath, list)) {
    ui.WriteLine("marrowfin-cli: cannot read the list file " + options.listPath.string());
    return kExitFailed;
  }

  if (!net::LoadCredentials(ui, api::GlobalCredentialPool(), &interruptToken)) {
    if (interrupted) return kExitInterrupted;
    ui.WriteLine(text::GbkToUtf8(net::CredentialLoadFailureText()));
    return kExitFailed;
  }
  if (interrupted) return kExitInterrupted;

  std::error_code error;
  std::filesystem::path packagePath = std::filesystem::absolute(options.packagePath, error);
  if (error) packagePath = options.packagePath;
  // The folder the user named for the package is made here; the picture folder beside the
  // package is the run's own business. A failure shows later as a package that was not written.
  if (packagePath.has_parent_path()) {
    std::filesystem::create_directories(packagePath.parent_path(), error);
  }
  pipeline::RunController controller(list, ui);
  controller.SetSaveTarget(pipeline::SaveTarget::FromPath(text::PathToGbk(packagePath)));

  switch (controller.StartRun(std::move(runChoices))) {
    case pipeline::StartResult::kStarted:
      break;
    case pipeline::StartResult::kEmptyList:
      ui.WriteLine("marrowfin-cli: the list file " + options.listPath.string() + " holds no items");
      return kExitFailed;
    default:
      // The controller has shown its message.
      return kExitFailed;
  }

  while (!controller.WaitUntilIdle(kProgressInterval)) {
    if (interrupted) {
      controller.StopRun();
      ui.EndProgress();
      ui.WriteLine("marrowfin-cli: stopped; no package was written");
      return kExitInterrupted;
    }
    ui.ShowProgress(ProgressOf(controller.Counters()));
  }
  const pipeline::RunOutcome outcome = controller.LastOutcome();
  ui.ShowProgress(ProgressOf(controller.Counters()));
  ui.EndProgress();
  if (!outcome.packageWritten) {
    ui.WriteLine("marrowfin-cli: the package could not be written to " + packagePath.string());
    return kExitFailed;
  }
  const pipeline::SaveTarget target = controller.saveTarget();
  std::cout << "package: " << text::GbkToPath(target.packagePath).string() << "\n"
            << "pictures: " << text::GbkToPath(target.pictureFolder).string() << "\n"
            << std::flush;
  return kExitPackaged;
}

}  // namespace marrowfin::cli
