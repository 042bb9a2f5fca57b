#pragma once
// The package command: loads the credentials as start-up does, imports the list file, runs one
// packaging run to its end and reports it.
//
// Thread safety: runs on the program's main thread; interrupted and interruptToken are set from
// the signal thread.

#include <atomic>

#include "cli/cli_options.h"
#include "settings/settings.h"

namespace marrowfin::net {
class CancelToken;
}

namespace marrowfin::cli {

class TerminalUi;

inline constexpr int kExitPackaged = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

/// The choices a run uses: each option given on the command line, else the settings file's value.
settings::Settings ResolveChoices(const PackageOptions& options, const settings::Settings& stored);

/// Packages the list of options and returns the exit status (when items failed, the path of their
/// list file is printed on stdout as "failed: PATH"): kExitPackaged when the package was
/// written, kExitFailed when the credentials, the list or the run failed or the run was refused,
/// kExitInterrupted when interrupted became true (the run is stopped as the stop button does).
int RunPackageCommand(const PackageOptions& options, TerminalUi& ui,
                      const std::atomic<bool>& interrupted, net::CancelToken& interruptToken);

}  // namespace marrowfin::cli
