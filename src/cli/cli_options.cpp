/*
 * Turns marrowfin-cli's arguments into PackageOptions and supplies the usage text. ParseCliArgs
 * walks the arguments once after the command word, taking each valued option either from the next
 * argument or after "=". It checks each value as it meets it and stops at the first error with a
 * message. Rule options are recognised and stored by the rule-option helpers, while small local
 * helpers split inline values, word import-folder faults and read seconds into milliseconds.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "package/package_format.h"
#include "pipeline/save_target_check.h"
#include "settings/settings.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

// Splits "--name=value" into its two halves; value is empty and false returned without "=".
bool SplitInlineValue(std::string_view arg, std::string_view& name, std::string& value) {
  // Only an argument starting with "--" is split, at its first "=": "--out=a.csv" gives "--out"
  // and "a.csv", and "--out=" gives an empty value, while "x=y.txt" or "-h=1" is kept whole as the
  // name.
  const std::size_t equals = arg.find('=');
  if (!arg.starts_with("--") || equals == std::string_view::npos) {
    name = arg;
    return false;
  }
  name = arg.substr(0, equals);
  value = std::string(arg.substr(equals + 1));
  return true;
}

// Why an import folder is refused, as the command line says it; empty when it is not.
std::string ImportFolderProblem(const pipeline::ImportFolderCheck& check) {
  // kNone, and any fault value matching no case, reaches the empty text that ParseCliArgs takes as
  // no problem.
  switch (check.fault) {
    case pipeline::ImportFolderFault::kNone:
      break;
    case pipeline::ImportFolderFault::kNotGbk:
      return "holds characters GBK cannot carry (the package names its pictures in GBK)";
    case pipeline::ImportFolderFault::kCharacter:
      // The refused character comes in GBK and is converted to UTF-8 for the message.
      return "holds '" + text::GbkToUtf8(check.character) +
             "', which a Windows folder cannot hold (nor the description's HTML carry)";
    case pipeline::ImportFolderFault::kColon:
      return "holds a colon that does not follow a drive letter";
    case pipeline::ImportFolderFault::kTooLong:
      return "is longer than " + std::to_string(pipeline::kMaxImportFolderCharacters) +
             " characters";
  }
  return {};
}

// A number of seconds with at most three decimals (0 to 86400) as a duration; nothing for any
// other text.
std::optional<std::chrono::milliseconds> SecondsFromText(std::string_view text) {
  // Without a point, substr(0, npos) takes the whole text and the fraction stays empty.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Refused: an empty whole part (".5"), more than five whole digits, a sign or any other
  // character, more than three decimals, or a trailing point ("2."). Five digits still let 99999
  // through, which the 86400-second check below refuses.
  if (whole.empty() || whole.size() > 5 || !digits(whole) || fraction.size() > 3 ||
      !digits(fraction) || (point != std::string_view::npos && fraction.empty()))
    return std::nullopt;
  // The fraction is padded to thousandths: "1.5" gives 1 * 1000 + 500 = 1500 ms and "0.05" gives
  // 50 ms.
  std::string thousandths(fraction);
  thousandths.resize(3, '0');
  const long long milliseconds = std::stoll(std::string(whole)) * 1000 + std::stoll(thousandths);
  if (milliseconds > 86400LL * 1000) return std::nullopt;
  return std::chrono::milliseconds(milliseconds);
}

}  // namespace

// The rule options' lines come from RuleOptionsUsage and are spliced in just before the help line.
std::string CliUsage() {
  return "usage: marrowfin-cli package LIST.txt --out PACKAGE.csv [options]\n"
         "\n"
         "Packages every item of the list file LIST.txt (name||id||price||address per line, GBK)\n"
         "into PACKAGE.csv and a picture folder beside it named after the package file.\n"
         "\n"
         "options (those left out are read from options/options.ini of the program folder):\n"
         "  --type taobao|assistant        Taobao Assistant 5.x package (default) or Alibaba\n"
         "                                 Business Assistant package\n"
         "  --description-pictures         download the description pictures\n"
         "  --no-description-pictures      leave the description pictures where they are\n"
         "  --taobao-space-only            download only pictures of Taobao's picture space\n"
         "  --failed-pictures keep|delete|retry\n"
         "                                 what happens to a description picture that could not\n"
         "                                 be downloaded\n"
         "  --picture-concurrency N        how many pictures each of the five workers downloads\n"
         "                                 at once, 1 to 8 (default 8; 1 = one after the other)\n"
         "  --retry-rounds N               run the items that failed for want of a good answer\n"
         "                                 again, at most N rounds (0-5, default 0), before\n"
         "                                 the package is written\n"
         "  --import-folder PATH           the folder that will hold the package and its picture\n"
         "                                 folder on the machine that imports it, such as\n"
         "                                 D:\\淘宝数据包: the description's picture addresses\n"
         "                                 point there (empty: this machine's folder)\n"
         "  --resume                       continue the run that an interruption (a stop, a\n"
         "                                 crash, a long outage) left unfinished at PACKAGE.csv,\n"
         "                                 keeping the items it finished; without one to\n"
         "                                 continue, start afresh (so scripts may always pass it)\n"
         "  --merge                        complete the package already at PACKAGE.csv: this\n"
         "                                 run's records join its records (one per offer, this\n"
         "                                 run's where an offer is in both); without --merge an\n"
         "                                 existing package is replaced\n"
         "  --max-outage SECONDS           when the marketplace stops answering altogether, hold\n"
         "                                 and go on once it answers again, at most this long\n"
         "                                 (default 600; 0 = never hold, fail the items)\n"
         "  --outage-detect SECONDS        how long every transfer must fail before the run\n"
         "                                 holds (default 5)\n"
         "  --outage-probe SECONDS         the first wait between probes while holding\n"
         "                                 (default 2, doubled after each up to 30)\n" +
         RuleOptionsUsage() +
         "  -h, --help                     show this text\n"
         "\n"
         "When items fail, they are listed in PACKAGE.failed.txt beside the package (named\n"
         "after the package's base name), a list file to package again; its path is printed.\n"
         "Packaging that list again with --merge --out PACKAGE.csv completes the package.\n"
         "\n"
         "While a run goes on, PACKAGE.journal beside the package holds what it finished; it\n"
         "is removed once the package is written. A run started without --resume moves an\n"
         "earlier journal aside (PACKAGE.journal.1, ...).\n"
         "\n"
         "The program folder is $MARROWFIN_HOME (else the program's own folder); the hosts it\n"
         "talks to are set in options/endpoints.ini there.\n"
         "\n"
         "PACKAGE.csv without any \".\" gets \".csv\"; a name without a base name (no \".\" in\n"
         "the file name), a path GBK cannot carry or a folder that cannot be created or written\n"
         "is refused before anything is downloaded.\n"
         "\n"
         "Paths written go to stdout (package: and pictures:), counts and the activity log to\n"
         "stderr.\n"
         "\n"
         "exit status:\n"
         "  0    the package was written and nothing was lost\n"
         "  3    the package was written, but items failed or picture files could not be\n"
         "       written (a picture the marketplace did not deliver is handled by\n"
         "       --failed-pictures and is not a loss)\n"
         "  1    nothing was written: the run was refused, the package could not be written,\n"
         "       the credentials could not be loaded or an outage lasted longer than\n"
         "       --max-outage (continue with --resume)\n"
         "  2    usage error, or the output path was refused\n"
         "  130  interrupted (143 when terminated)\n";
}

ParseStatus ParseCliArgs(const std::vector<std::string>& args, PackageOptions& options,
                         std::string& error) {
  // Help is looked for among all the arguments first, so -h wins even beside an unknown command or
  // a bad value.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return ParseStatus::kHelp;
  }
  // Options are reset before parsing, so nothing from the caller's earlier contents survives; on
  // an error they are left partly filled, with both paths still empty.
  options = PackageOptions{};
  if (args.empty()) {
    error = "no command given";
    return ParseStatus::kError;
  }
  if (args[0] != "package") {
    error = "unknown command '" + args[0] + "'";
    return ParseStatus::kError;
  }
  std::optional<std::filesystem::path> list;
  std::optional<std::filesystem::path> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view name;
    std::string value;
    // name is the whole argument unless it has the form "--name=value", so the comparisons below
    // see option names without their values.
    const bool inlineValue = SplitInlineValue(args[i], name, value);
    // Options that take a value accept it as the next argument or after "=".
    auto takeValue = [&]() -> bool {
      // An inline value counts even when empty ("--out=" reaches the empty-name check below);
      // otherwise the next argument is consumed by advancing i, whatever it looks like.
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    auto noValue = [&]() -> bool {
      // Switches refuse "--resume=1" and the like instead of ignoring the value.
      if (inlineValue) error = "option " + std::string(name) + " takes no value";
      return !inlineValue;
    };

    if (name == "--out") {
      if (!takeValue()) return ParseStatus::kError;
      // Only an empty name is refused here; the further checks the usage text names for the
      // package path are not made in this parser.
      if (value.empty()) {
        error = "--out needs a file name";
        return ParseStatus::kError;
      }
      out = value;
    } else if (name == "--type") {
      if (!takeValue()) return ParseStatus::kError;
      // FindFormatByCliName gives null for a name it does not know, which is reported with the
      // value as typed.
      const package::PackageFormat* format = package::FindFormatByCliName(value);
      if (format == nullptr) {
        error = "--type must be taobao or assistant, not '" + value + "'";
        return ParseStatus::kError;
      }
      options.packageKind = format->kind;
    } else if (name == "--failed-pictures") {
      if (!takeValue()) return ParseStatus::kError;
      if (value == "keep") {
        options.failedPictureMode = pipeline::FailedPictureMode::kKeep;
      } else if (value == "delete") {
        options.failedPictureMode = pipeline::FailedPictureMode::kDelete;
      } else if (value == "retry") {
        options.failedPictureMode = pipeline::FailedPictureMode::kRetryThenDelete;
      } else {
        error = "--failed-pictures must be keep, delete or retry, not '" + value + "'";
        return ParseStatus::kError;
      }
    } else if (name == "--picture-concurrency") {
      if (!takeValue()) return ParseStatus::kError;
      // A single digit is required before the range check, so "10" or "08" fail here, and value[0]
      // is never read from an empty value. IsPictureConcurrency then decides whether the digit is
      // in range.
      const bool oneDigit = value.size() == 1 && value[0] >= '0' && value[0] <= '9';
      if (!oneDigit || !settings::IsPictureConcurrency(value[0] - '0')) {
        error = "--picture-concurrency must be a whole number from 1 to 8, not '" + value + "'";
        return ParseStatus::kError;
      }
      options.pictureConcurrency = value[0] - '0';
    } else if (name == "--retry-rounds") {
      if (!takeValue()) return ParseStatus::kError;
      // RetryRoundsFromText leaves the option empty for text it refuses, and that empty option is
      // what gets reported.
      options.retryRounds = settings::RetryRoundsFromText(value);
      if (!options.retryRounds) {
        error = "--retry-rounds must be a number from 0 to 5, not '" + value + "'";
        return ParseStatus::kError;
      }
    } else if (name == "--import-folder") {
      if (!takeValue()) return ParseStatus::kError;
      // Checked here, where its own characters are still known: in GBK they would be "?".
      options.importFolder = text::Utf8ToGbkWhole(value);
      // An empty optional from Utf8ToGbkWhole means the value holds a character GBK cannot carry;
      // it is worded as the kNotGbk fault.
      const std::string problem =
          options.importFolder
              ? ImportFolderProblem(pipeline::CheckImportFolder(*options.importFolder))
              : ImportFolderProblem({pipeline::ImportFolderFault::kNotGbk, {}});
      if (!problem.empty()) {
        error = "--import-folder " + problem + ": '" + value + "'";
        return ParseStatus::kError;
      }
    } else if (name == "--max-outage" || name == "--outage-detect" || name == "--outage-probe") {
      if (!takeValue()) return ParseStatus::kError;
      const std::optional<std::chrono::milliseconds> duration = SecondsFromText(value);
      // Only --max-outage accepts zero, which the usage text describes as never holding; the other
      // two refuse "0" and "0.000".
      const bool zeroAllowed = name == "--max-outage";
      if (!duration || (!zeroAllowed && duration->count() == 0)) {
        error = std::string(name) + " must be a number of seconds from " +
                (zeroAllowed ? "0" : "0.1") + " to 86400, not '" + value + "'";
        return ParseStatus::kError;
      }
      (name == "--max-outage"      ? options.maxOutage
       : name == "--outage-detect" ? options.outageDetectAfter
                                   : options.outageProbeInterval) = duration;
    } else if (name == "--resume" || name == "--merge") {
      if (!noValue()) return ParseStatus::kError;
      (name == "--resume" ? options.resume : options.merge) = true;
    } else if (name == "--description-pictures") {
      if (!noValue()) return ParseStatus::kError;
      options.descriptionPictures = true;
    } else if (name == "--no-description-pictures") {
      if (!noValue()) return ParseStatus::kError;
      options.descriptionPictures = false;
    } else if (name == "--taobao-space-only") {
      if (!noValue()) return ParseStatus::kError;
      options.taobaoSpaceOnly = true;
    } else if (bool takesValue = false; IsRuleOption(name, takesValue)) {
      if (takesValue ? !takeValue() : !noValue()) return ParseStatus::kError;
      if (!TakeRuleOption(name, value, options.rules, error)) return ParseStatus::kError;
    } else if (name.starts_with("-") && name != "-") {
      error = "unknown option '" + args[i] + "'";
      return ParseStatus::kError;
    } else if (list) {
      error = "more than one list file given";
      return ParseStatus::kError;
    } else {
      list = args[i];
    }
  }
  // An empty argument can become the list, so emptiness is checked as well as absence.
  if (!list || list->empty()) {
    error = "no list file given";
    return ParseStatus::kError;
  }
  if (!out) {
    error = "no package file given (--out)";
    return ParseStatus::kError;
  }
  // The paths are stored only once both are known, exactly as given, with no extension added here.
  options.listPath = *list;
  options.packagePath = *out;
  return ParseStatus::kOk;
}

}  // namespace marrowfin::cli
