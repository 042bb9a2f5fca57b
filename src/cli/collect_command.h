#pragma once
// The collect command of marrowfin-cli:
//
//   marrowfin-cli collect --mode item|list|shop ADDRESS --out LIST.txt
//
// runs "添加到列表" for the mode and address as the desktop program does, waits until every page
// reader has ended and writes the rows it collected as a list file, replacing LIST.txt.
//
// Thread safety: runs on the program's main thread; interrupted is set from the signal thread.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "collect/address.h"

namespace marrowfin::cli {

class TerminalUi;

struct CollectOptions {
  collect::CollectMode mode = collect::CollectMode::kNone;
  /// The address as given (UTF-8).
  std::string address;
  std::filesystem::path listPath;
};

/// True when the arguments (without the program name) name the collect command.
bool IsCollectCommand(const std::vector<std::string>& args);
/// Reads the arguments of the collect command into options; kError with a message in error for
/// an unknown option, a missing or unknown mode, a missing address or one of blanks alone (spaces,
/// tabs, line ends), a second address or a missing --out.
ParseStatus ParseCollectArgs(const std::vector<std::string>& args, CollectOptions& options,
                             std::string& error);
/// The usage text of the collect command.
std::string CollectUsage();
/// Collects and writes the list file; returns kExitPackaged (0) when the list was written, even
/// empty, kExitIncomplete (3) when it was written but pages of the add could not be fetched
/// (their count goes to the terminal ui), kExitFailed when it could not be written,
/// kExitInterrupted when interrupted became true (the readers are stopped and nothing is
/// written).
int RunCollectCommand(const CollectOptions& options, TerminalUi& ui,
                      const std::atomic<bool>& interrupted);

}  // namespace marrowfin::cli
