/*
 * Runs one packaging run from the command line. The settings file's choices are overlaid with the
 * options; the rules in force are checked and printed, the list file is imported, and credentials
 * are loaded, cancellable through interruptToken. A RunController is then started on the resolved
 * save target. The main thread waits on it in 200 ms steps, feeding a RunRate and the progress
 * line, and stops the run on interrupt. Once the run is idle, its outcome picks the exit status.
 * Written paths go to stdout and everything else through the terminal ui.
 */
#include "cli/package_command.h"

#include <chrono>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "api/credentials.h"
#include "api/endpoints.h"
#include "cli/terminal_ui.h"
#include "itemlist/item_list.h"
#include "itemlist/list_export.h"
#include "itemlist/list_file.h"
#include "net/cancel_token.h"
#include "net/credential_loader.h"
#include "pipeline/run_controller.h"
#include "pipeline/run_rate.h"
#include "pipeline/save_target.h"
#include "pipeline/save_target_check.h"
#include "settings/settings.h"
#include "text/gbk.h"
#include "text/system_error_text.h"

namespace marrowfin::cli {
namespace {

// The wait of the run loop; it also sets how often the rate estimate and the progress line are
// refreshed, and the longest delay before an interrupt is acted on.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Failed items are derived, not counted: every done item that did not succeed. For example, 10
// done and 7 succeeded gives 3 failed.
Progress ProgressOf(const pipeline::RunSnapshot& counters, const pipeline::RateEstimate& rate) {
  Progress progress;
  progress.rate = rate;
  progress.totalItems = counters.totalItems;
  progress.succeededItems = counters.succeededItems;
  progress.doneItems = counters.itemsDone;
  progress.failedItems = counters.itemsDone - counters.succeededItems;
  return progress;
}

// Every enumerator has its case; "unknown" comes back only for a value outside them.
const char* ReasonText(pipeline::FailureReason reason) {
  switch (reason) {
    case pipeline::FailureReason::kNoAnswer:
      return "no answer from the open API";
    case pipeline::FailureReason::kAnswerNotLoadable:
      return "the answer is not an XML document";
    case pipeline::FailureReason::kErrorAnswer:
      return "every credential got an error answer";
    case pipeline::FailureReason::kEmptyTitle:
      return "the answer has no title";
    case pipeline::FailureReason::kNoMainPictures:
      return "none of the main pictures could be downloaded";
    case pipeline::FailureReason::kRecordNotStored:
      return "the record could not be stored";
  }
  return "unknown";
}

// A cell of the list in a line of ours: its control characters (line ends above all) as spaces.
std::string CellText(std::string_view gbk) {
  // Converted first, so the loop below works on UTF-8, where every byte of a multibyte character
  // is 0x80 or above; only ASCII control bytes are replaced.
  std::string utf8 = text::GbkToUtf8(gbk);
  for (char& c : utf8) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return utf8;
}

// Says what became of the description pictures, when there were any: not a loss, since the
// failure mode chosen says what happens to those that did not come, but never silent.
void ReportDescriptionPictures(const pipeline::DescriptionPictureCounts& pictures, TerminalUi& ui) {
  // Compared with a default-made count, so a run that left every count at its default prints
  // nothing.
  if (pictures == pipeline::DescriptionPictureCounts{}) return;
  ui.WriteLine("description pictures: " + std::to_string(pictures.downloaded) + " downloaded, " +
               std::to_string(pictures.keptRemote) + " kept as web addresses, " +
               std::to_string(pictures.deleted) + " deleted");
}

// Writes what the run lost, one line per failed item and per item that lacks main pictures;
// true when anything was lost.
bool ReportLosses(const pipeline::RunOutcome& outcome, TerminalUi& ui) {
  for (const pipeline::ItemFailure& failure : outcome.failures) {
    ui.WriteLine("marrowfin-cli: item " + CellText(failure.item.offerId) + " (" +
                 CellText(failure.item.name) + ") failed: " + ReasonText(failure.reason));
  }
  for (const pipeline::IncompleteItem& incomplete : outcome.incomplete) {
    const int missing = incomplete.missingMainPictures;
    ui.WriteLine("marrowfin-cli: item " + CellText(incomplete.item.offerId) + " (" +
                 CellText(incomplete.item.name) + ") lacks " + std::to_string(missing) +
                 (missing == 1 ? " main picture" : " main pictures") +
                 " that could not be downloaded");
  }
  // The totals follow the per-item lines, so the log ends with the summary.
  if (outcome.failedItems > 0) {
    ui.WriteLine("marrowfin-cli: " + std::to_string(outcome.failedItems) + " of " +
                 std::to_string(outcome.totalItems) + " items failed");
  }
  if (!outcome.incomplete.empty()) {
    ui.WriteLine("marrowfin-cli: " + std::to_string(outcome.incomplete.size()) + " of " +
                 std::to_string(outcome.totalItems) + " items lack main pictures");
  }
  // A single error text covers all unwritten pictures: the one the outcome kept.
  if (outcome.unwrittenPictures > 0) {
    ui.WriteLine("marrowfin-cli: " + std::to_string(outcome.unwrittenPictures) +
                 " picture files could not be written (" +
                 text::GbkToUtf8(text::SystemErrorText(outcome.unwrittenPictureError)) + ")");
  }
  if (outcome.failedListLost) {
    ui.WriteLine(
        "marrowfin-cli: the list of the failed items could not be written beside the "
        "package");
  }
  // The result covers exactly the four losses reported above; description pictures are never among
  // them, so they never turn the status into kExitIncomplete.
  return outcome.failedItems > 0 || !outcome.incomplete.empty() || outcome.unwrittenPictures > 0 ||
         outcome.failedListLost;
}

// What the run found of an unfinished earlier run beside the package, on stderr.
void ReportJournal(const pipeline::JournalReport& report, bool resume, TerminalUi& ui) {
  using Found = pipeline::JournalReport::Found;
  // kNone and kDiscarded look the same to the user and are mentioned only when --resume asked for
  // a continuation that cannot happen.
  switch (report.found) {
    case Found::kNone:
    case Found::kDiscarded:
      if (resume) ui.WriteLine("--resume: no unfinished run to continue; starting afresh");
      break;
    case Found::kContinued:
      ui.WriteLine("continuing the unfinished run: " + std::to_string(report.finishedItems) +
                   " of " + std::to_string(report.totalItems) + " items finished");
      if (report.redoneItems > 0) {
        ui.WriteLine(std::to_string(report.redoneItems) +
                     " finished items are done again: their picture files are gone");
      }
      break;
    case Found::kSetAside:
      // sameRun names a run that --resume could continue and is the only case given that hint. A
      // readable journal of another run gets the second text, and an unreadable one the third.
      ui.WriteLine(std::string(report.sameRun    ? "the journal of an unfinished run"
                               : report.readable ? "the journal of an unfinished run of other "
                                                   "items or choices"
                                                 : "an unreadable journal (empty or damaged)") +
                   " was set aside as " + text::GbkToPath(report.asidePath).string() +
                   (report.sameRun ? " (--resume continues such a run)" : ""));
      break;
  }
}

// How a run ended early can be continued, when it can.
std::string ContinueHint(const pipeline::RunController& controller) {
  // The hint is given only when the journal path of the save target holds a regular file; an error
  // from the check counts as no journal, so --resume is never suggested without one.
  const pipeline::SaveTarget target = controller.saveTarget();
  std::error_code error;
  if (!std::filesystem::is_regular_file(text::GbkToPath(pipeline::JournalPath(target)), error))
    return "";
  return "; continue with --resume";
}

}  // namespace

settings::Settings ResolveChoices(const PackageOptions& options, const settings::Settings& stored) {
  // Starts from a copy of stored, so every setting the command line does not name keeps its stored
  // value.
  settings::Settings choices = stored;
  choices.downloadDescriptionPictures =
      options.descriptionPictures.value_or(stored.downloadDescriptionPictures);
  choices.taobaoSpaceOnly = options.taobaoSpaceOnly.value_or(stored.taobaoSpaceOnly);
  ResolveRuleSettings(options.rules, stored, choices);
  return choices;
}

pipeline::RunChoices RunChoicesOf(const PackageOptions& options,
                                  const settings::Settings& resolved) {
  // Each option left unset keeps the value derived from the settings; merge and the journal start
  // come from plain flags and are always set.
  pipeline::RunChoices choices = pipeline::RunChoicesFromSettings(resolved);
  if (options.packageKind) choices.packageKind = *options.packageKind;
  if (options.failedPictureMode) choices.failedPictureMode = *options.failedPictureMode;
  if (options.pictureConcurrency) choices.pictureConcurrency = *options.pictureConcurrency;
  if (options.retryRounds) choices.retryRounds = *options.retryRounds;
  if (options.importFolder) choices.importFolder = *options.importFolder;
  choices.mergeWithPackage = options.merge;
  choices.journalStart =
      options.resume ? pipeline::JournalStart::kContinue : pipeline::JournalStart::kSetAside;
  if (options.maxOutage) choices.outage.maxOutage = *options.maxOutage;
  if (options.outageDetectAfter) choices.outage.detectAfter = *options.outageDetectAfter;
  if (options.outageProbeInterval) choices.outage.probeInterval = *options.outageProbeInterval;
  return choices;
}

int RunPackageCommand(const PackageOptions& options, TerminalUi& ui,
                      const std::atomic<bool>& interrupted, net::CancelToken& interruptToken) {
  const std::filesystem::path folder = api::ProgramFolder();
  api::SetEndpoints(api::LoadEndpoints(folder));

  // Settings are loaded from the program folder, the same place the endpoints were just read from.
  const settings::Settings choices = ResolveChoices(options, settings::LoadSettings(folder));
  // The command line's choices stay as they are for the whole run.
  pipeline::RunChoices runChoices = RunChoicesOf(options, choices);
  ui.SetPictureChoices(choices.downloadDescriptionPictures, choices.taobaoSpaceOnly);
  // Concurrency is mentioned only when it differs from the default, so a usual run prints no line
  // for it.
  if (runChoices.pictureConcurrency != settings::kDefaultPictureConcurrency)
    ui.WriteLine("picture concurrency: " + std::to_string(runChoices.pictureConcurrency));
  if (!runChoices.importFolder.empty()) {
    ui.WriteLine("import folder: " +
                 text::GbkToUtf8(pipeline::ImportFolderInAddresses(runChoices.importFolder)));
  }
  // The rules in force are named before the run, so that none applies unseen.
  std::string rulesError;
  // An invalid stored rule fails here with a message naming the settings file, before the list is
  // read or credentials are loaded.
  if (!CheckRunRules(choices, rulesError)) {
    ui.WriteLine("marrowfin-cli: " + rulesError);
    return kExitFailed;
  }
  // The description uses the package kind as it is now and notes when that kind ignores the price
  // rule.
  for (const std::string& line :
       DescribeRules(runChoices.priceRule, runChoices.titleRules, runChoices.packageKind.Now()))
    ui.WriteLine(line);

  itemlist::ItemList list;
  std::vector<int> droppedLines;
  int repeats = 0;
  // droppedLines and repeats are filled by the import and logged just below, so lines left out of
  // the list are always reported.
  if (!itemlist::ImportList(options.listPath, list, &droppedLines, &repeats)) {
    ui.WriteLine("marrowfin-cli: cannot read the list file " + options.listPath.string());
    return kExitFailed;
  }
  itemlist::LogDroppedLines(droppedLines, ui);
  itemlist::LogRepeatsLeftOut(repeats, ui);

  std::error_code error;
  // Made absolute so that messages and the save target show a full path; when that fails, the path
  // is kept as given.
  std::filesystem::path packagePath = std::filesystem::absolute(options.packagePath, error);
  if (error) packagePath = options.packagePath;
  // The argument is converted here, where its own characters are still known: the run refuses
  // a path that GBK cannot carry.
  const pipeline::SaveTarget target =
      pipeline::SaveTarget::FromUtf8Path(packagePath.string()).WithDefaultExtension();
  // Refused as a usage error before credentials are loaded: writing the package or its picture
  // folder there would replace the input list.
  if (pipeline::TargetReplaces(target, options.listPath)) {
    ui.WriteLine("marrowfin-cli: the package or its picture folder would replace the list file " +
                 options.listPath.string());
    return kExitUsage;
  }

  if (runChoices.retryRounds != 0)
    ui.WriteLine("retry rounds: " + std::to_string(runChoices.retryRounds));

  // Shared by the two moments an interrupt can come before the run starts: during the credential
  // load and right after it.
  const auto stoppedBeforeTheRun = [&] {
    ui.WriteLine("marrowfin-cli: stopped before the run began; nothing was written");
    return kExitInterrupted;
  };
  // The load can be cancelled through interruptToken; the interrupted flag tells such a cancel
  // apart from a real failure.
  if (!net::LoadCredentials(ui, api::GlobalCredentialPool(), &interruptToken)) {
    if (interrupted) return stoppedBeforeTheRun();
    ui.WriteLine(text::GbkToUtf8(net::CredentialLoadFailureText()));
    return kExitFailed;
  }
  // Checked again, since an interrupt just after a successful load would otherwise let the run
  // start.
  if (interrupted) return stoppedBeforeTheRun();

  // The run makes the folders the user named for the package (unless the name is refused anyway)
  // and checks the rest before it downloads anything.
  pipeline::RunController controller(list, ui);
  controller.SetSaveTarget(target);
  std::error_code existsError;
  // Only an existing regular file draws the warning; with --merge the package is completed
  // instead, so nothing is said.
  if (!options.merge &&
      std::filesystem::is_regular_file(text::GbkToPath(target.packagePath), existsError)) {
    ui.WriteLine("the package " + text::GbkToPath(target.packagePath).string() +
                 " will be replaced (--merge completes it instead)");
  }

  // runChoices is moved into the run and is not read after this.
  const pipeline::StartResult started = controller.StartRun(std::move(runChoices));
  // A run refused continues nothing; a journal it set aside before it was refused is said.
  const pipeline::JournalReport journal = controller.LastJournalReport();
  if (started == pipeline::StartResult::kStarted ||
      journal.found == pipeline::JournalReport::Found::kSetAside)
    ReportJournal(journal, options.resume, ui);
  // Refusals tied to a path end with kExitUsage, like the path check above; an empty list and
  // every other refusal end with kExitFailed.
  switch (started) {
    case pipeline::StartResult::kStarted:
      break;
    case pipeline::StartResult::kEmptyList:
      ui.WriteLine("marrowfin-cli: the list file " + options.listPath.string() + " holds no items");
      return kExitFailed;
    case pipeline::StartResult::kNoPackagePath:
    case pipeline::StartResult::kUnusableSaveTarget:
    case pipeline::StartResult::kUnusableImportFolder:
    case pipeline::StartResult::kUnusableJournal:
    case pipeline::StartResult::kUnmergeablePackage:
    case pipeline::StartResult::kSaveTargetBusy:
      // The controller has shown its message, naming the path.
      return kExitUsage;
    default:
      // The controller has shown its message.
      return kExitFailed;
  }

  pipeline::RunRate rate;
  const auto showProgress = [&] {
    const pipeline::RunSnapshot counters = controller.Counters();
    // The command line cannot pause a run; a network outage is in the counters.
    rate.Add(std::chrono::steady_clock::now(), counters, false);
    ui.ShowProgress(ProgressOf(counters, rate.Estimate()));
  };
  // Each wait that ends without the run being idle gives one progress update; an interrupt is
  // checked before that update.
  while (!controller.WaitUntilIdle(kProgressInterval)) {
    if (interrupted) {
      controller.StopRun();
      // A stop that came while the package was being written let the write finish: that run
      // is reported as any completed run is.
      if (controller.LastOutcome().completed) break;
      ui.EndProgress();
      ui.WriteLine("marrowfin-cli: stopped; no package was written" + ContinueHint(controller));
      return kExitInterrupted;
    }
    showProgress();
  }
  // Read once after the run is idle. The checks below go from outcomes that wrote nothing to a
  // written package, and the first that applies decides the status.
  const pipeline::RunOutcome outcome = controller.LastOutcome();
  // A file that could not be written ends the run with no package, whatever the items did; the
  // hint says whether --resume can continue it.
  if (!outcome.unwritableFile.empty()) {
    ui.EndProgress();
    ui.WriteLine("marrowfin-cli: " + text::GbkToPath(outcome.unwritableFile).string() +
                 " could not be written (" +
                 text::GbkToUtf8(text::SystemErrorText(outcome.writeError)) +
                 "); no package was written" + ContinueHint(controller));
    return kExitFailed;
  }
  // A network outage longer than the allowed one is reported after the file error, and also ends
  // with no package.
  if (outcome.outageEnded) {
    ui.EndProgress();
    ui.WriteLine(
        "marrowfin-cli: the marketplace did not answer for longer than --max-outage; "
        "no package was written" +
        ContinueHint(controller));
    return kExitFailed;
  }
  // One last update, so the progress line shows the final counts before it is closed.
  showProgress();
  ui.EndProgress();
  // The paths printed are those of the controller's save target after the run.
  const pipeline::SaveTarget written = controller.saveTarget();
  // The list of failed items is written whether or not the package could be: the items can be
  // packaged again from it.
  const auto printFailedList = [&] {
    if (outcome.failedListPath.empty()) return;
    std::cout << "failed: " << text::GbkToPath(outcome.failedListPath).string() << "\n"
              << std::flush;
  };
  // Ends with kExitFailed even when the failed-items list was written; its path is still printed
  // so those items can be packaged again.
  if (!outcome.packageWritten) {
    ui.WriteLine("marrowfin-cli: the package could not be written to " +
                 text::GbkToPath(written.packagePath).string());
    printFailedList();
    return kExitFailed;
  }
  std::cout << "package: " << text::GbkToPath(written.packagePath).string() << "\n"
            << "pictures: " << text::GbkToPath(written.pictureFolder).string() << "\n"
            << std::flush;
  printFailedList();
  ReportDescriptionPictures(outcome.descriptionPictures, ui);
  // Incomplete only for the losses ReportLosses counts; description pictures alone leave the
  // status at kExitPackaged.
  return ReportLosses(outcome, ui) ? kExitIncomplete : kExitPackaged;
}

}  // namespace marrowfin::cli
