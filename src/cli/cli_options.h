#pragma once
// The command line of marrowfin-cli:
//
//   marrowfin-cli package LIST.txt --out PACKAGE.csv [--type taobao|assistant]
//       [--description-pictures|--no-description-pictures] [--taobao-space-only]
//       [--failed-pictures keep|delete|retry] [--picture-concurrency N] [--retry-rounds N]
//
// Choices left out are taken from the settings file of the program folder.
//
// Thread safety: plain values; ParseCliArgs and CliUsage are pure.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marrowfin::cli {

struct PackageOptions {
  std::filesystem::path listPath;
  std::filesystem::path packagePath;
  /// 4 or 5 when given.
  std::optional<int> packageType;
  std::optional<bool> descriptionPictures;
  /// Set (true) when given; there is no option to switch it off over the settings file.
  std::optional<bool> taobaoSpaceOnly;
  /// 1, 2 or 3 when given.
  std::optional<int> failedPictureMode;
  /// settings::kMinPictureConcurrency to kMaxPictureConcurrency when given.
  std::optional<int> pictureConcurrency;
  /// 0..settings::kMaxRetryRounds when given.
  std::optional<int> retryRounds;
};

enum class ParseStatus {
  kOk,
  /// --help or -h: print the usage and succeed.
  kHelp,
  /// A usage error; the message is in error.
  kError,
};

/// Reads the arguments (without the program name) into options; kError with a message in error
/// for an unknown command or option, a missing or unknown value, or a missing list or --out.
ParseStatus ParseCliArgs(const std::vector<std::string>& args, PackageOptions& options,
                         std::string& error);
/// The usage text.
std::string CliUsage();

}  // namespace marrowfin::cli
