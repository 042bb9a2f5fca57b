#pragma once
// The package command: loads the credentials as start-up does, imports the list file, runs one
// packaging run to its end and reports it.
//
// Thread safety: runs on the program's main thread; interrupted and interruptToken are set from
// the signal thread.

#include <atomic>

#include "cli/cli_options.h"
#include "pipeline/run_choices.h"
#include "settings/settings.h"

namespace marrowfin::net {
class CancelToken;
}

namespace marrowfin::cli {

class TerminalUi;

/// Written, nothing lost.
inline constexpr int kExitPackaged = 0;
/// Nothing written: the run was refused, the file could not be written, start-up failed.
inline constexpr int kExitFailed = 1;
/// A usage error, or an output path refused before the run.
inline constexpr int kExitUsage = 2;
/// Written, but something was lost on the way: items failed, picture files could not be
/// written, listing pages could not be fetched.
inline constexpr int kExitIncomplete = 3;
inline constexpr int kExitInterrupted = 130;

/// The settings a run starts from: the settings file's (stored), with the picture check boxes and
/// the price and title rules given on the command line in place of theirs.
settings::Settings ResolveChoices(const PackageOptions& options, const settings::Settings& stored);

/// The choices of the run: those of resolved (pipeline::RunChoicesFromSettings), each fixed for the
/// whole run, with the package kind, the failed-picture mode, the picture concurrency, the retry
/// rounds and the import folder given on the command line in place of theirs.
pipeline::RunChoices RunChoicesOf(const PackageOptions& options,
                                  const settings::Settings& resolved);

/// Packages the list of options and returns the exit status: kExitPackaged when the package was
/// written and nothing was lost, kExitIncomplete when it was written but items failed, picture
/// files or the failed-items list could not be written, kExitUsage when the output path was
/// refused before the run (the message says why; nothing was downloaded), kExitFailed when the
/// credentials, the list or the package file failed or the run was refused otherwise,
/// kExitInterrupted when interrupted became true (the run is stopped as the stop button does).
/// The paths written go to stdout (when items failed, the path of their list file as
/// "failed: PATH"), counts and log lines to the terminal ui.
int RunPackageCommand(const PackageOptions& options, TerminalUi& ui,
                      const std::atomic<bool>& interrupted, net::CancelToken& interruptToken);

}  // namespace marrowfin::cli
