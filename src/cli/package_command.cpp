#include "cli/package_command.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <system_error>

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

// Failures are known only when the run completes, so while it runs an item counts as done once
// its worker has moved past it: each worker still running may hold one unfinished item.
Progress ProgressOf(const pipeline::RunSnapshot& counters, bool completed) {
  Progress progress;
  progress.totalItems = counters.totalItems;
  progress.succeededItems = counters.succeededItems;
  if (completed) {
    progress.failedItems = counters.failedItems;
    progress.doneItems = counters.succeededItems + counters.failedItems;
    return progress;
  }
  const int claimed = std::min(counters.claimedItems, counters.totalItems);
  const int busyWorkers = pipeline::kWorkerCount - counters.finishedWorkers;
  progress.doneItems = std::max(claimed - busyWorkers, counters.succeededItems);
  progress.failedItems = progress.doneItems - counters.succeededItems;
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
  return choices;
}

int RunPackageCommand(const PackageOptions& options, TerminalUi& ui,
                      const std::atomic<bool>& interrupted, net::CancelToken& interruptToken) {
  const std::filesystem::path folder = api::ProgramFolder();
  api::SetEndpoints(api::LoadEndpoints(folder));

  const settings::Settings choices = ResolveChoices(options, settings::LoadSettings(folder));
  settings::UseForThisProcess(choices.failedPictureMode, choices.packageType);
  ui.SetPictureChoices(choices.downloadDescriptionPictures, choices.taobaoSpaceOnly);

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

  switch (controller.StartRun()) {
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
    ui.ShowProgress(ProgressOf(controller.Counters(), false));
  }
  const pipeline::RunOutcome outcome = controller.LastOutcome();
  ui.ShowProgress(ProgressOf(controller.Counters(), outcome.completed));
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
