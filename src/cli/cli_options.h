#pragma once
// The command line of marrowfin-cli:
//
//   marrowfin-cli package LIST.txt --out PACKAGE.csv [--type taobao|assistant]
//       [--description-pictures|--no-description-pictures] [--taobao-space-only]
//       [--failed-pictures keep|delete|retry] [--picture-concurrency N] [--retry-rounds N]
//       [--import-folder PATH] [--resume] [--merge] [--max-outage SECONDS]
//       [--outage-detect SECONDS] [--outage-probe SECONDS]
//       [price and title rule options, cli/rule_options.h]
//
// Choices left out are taken from the settings file of the program folder.
//
// Thread safety: plain values; CliUsage is pure, ParseCliArgs reads the file of --title-rules.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/rule_options.h"
#include "package/package_format.h"
#include "pipeline/run_choices.h"
#include "text/text.h"

namespace marrowfin::cli {

struct PackageOptions {
  std::filesystem::path listPath;
  std::filesystem::path packagePath;
  std::optional<package::PackageKind> packageKind;
  std::optional<bool> descriptionPictures;
  /// Set (true) when given; there is no option to switch it off over the settings file.
  std::optional<bool> taobaoSpaceOnly;
  std::optional<pipeline::FailedPictureMode> failedPictureMode;
  /// settings::kMinPictureConcurrency to kMaxPictureConcurrency when given.
  std::optional<int> pictureConcurrency;
  /// 0..settings::kMaxRetryRounds when given.
  std::optional<int> retryRounds;
  /// The folder of the package on the importing machine, in GBK, when given (GBK carries every
  /// character of it; empty: this machine's folder).
  std::optional<text::Text> importFolder;
  /// The price and title rule options given.
  RuleOptions rules;
  /// --resume: continue the journal an earlier run of the same list left beside the package.
  bool resume = false;
  /// --merge: complete the package at --out with this run's records.
  bool merge = false;
  /// --max-outage, --outage-detect and --outage-probe, when given.
  std::optional<std::chrono::milliseconds> maxOutage;
  std::optional<std::chrono::milliseconds> outageDetectAfter;
  std::optional<std::chrono::milliseconds> outageProbeInterval;
};

enum class ParseStatus {
  kOk,
  /// --help or -h: print the usage and succeed.
  kHelp,
  /// A usage error; the message is in error.
  kError,
};

/// Reads the arguments (without the program name) into options; kError with a message in error
/// for an unknown command or option, a missing or unknown value (a rule option's value included,
/// see TakeRuleOption), an --import-folder with characters GBK cannot carry, or a missing list or
/// --out.
ParseStatus ParseCliArgs(const std::vector<std::string>& args, PackageOptions& options,
                         std::string& error);
/// The usage text.
std::string CliUsage();

}  // namespace marrowfin::cli
