/*
 * Tests for the `package` command's argument parsing and for how parsed options merge with the
 * settings file. ParseCliArgs fills PackageOptions and an error text and returns kOk, kHelp or
 * kError. ResolveChoices lays the given options over stored Settings, and RunChoicesOf turns the
 * options plus the resolved settings into the pipeline's RunChoices. The tests check that left-out
 * options stay unset so the settings file supplies them, and that any option given replaces the
 * stored value.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/package_command.h"
#include "settings/settings.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

// One argument list that must be rejected; errorPart is a substring the error text has to contain,
// so the cases do not depend on the whole wording.
struct BadArgs {
  std::vector<std::string> args;
  const char* errorPart;
};

TEST(ParseCliArgsTest, UsageErrors) {
  // The cases cover a missing or unknown command, a missing or extra list file, a missing --out,
  // valued options with no value, numbers out of range or not numeric, and --import-folder values
  // rejected for GBK, for characters a Windows folder cannot hold, for a stray colon, or for
  // length. Example: "D:\\" is three characters, so adding 238 x's gives 241, one past the 240 in
  // the expected message.
  const BadArgs cases[] = {
      {{}, "no command"},
      {{"pack", "l.txt", "--out", "p.csv"}, "unknown command"},
      {{"package", "--out", "p.csv"}, "no list file"},
      {{"package", "l.txt"}, "--out"},
      {{"package", "l.txt", "--out"}, "needs a value"},
      {{"package", "l.txt", "--out="}, "file name"},
      {{"package", "l.txt", "m.txt", "--out", "p.csv"}, "more than one"},
      {{"package", "l.txt", "--out", "p.csv", "--type", "excel"}, "--type"},
      {{"package", "l.txt", "--out", "p.csv", "--failed-pictures", "2"}, "--failed-pictures"},
      {{"package", "l.txt", "--out", "p.csv", "--taobao-space-only=no"}, "takes no value"},
      {{"package", "l.txt", "--out", "p.csv", "--verbose"}, "unknown option"},
      {{"package", "l.txt", "--out", "p.csv", "--picture-concurrency"}, "needs a value"},
      {{"package", "l.txt", "--out", "p.csv", "--picture-concurrency", "0"}, "1 to 8"},
      {{"package", "l.txt", "--out", "p.csv", "--picture-concurrency=9"}, "1 to 8"},
      {{"package", "l.txt", "--out", "p.csv", "--picture-concurrency", "12"}, "1 to 8"},
      {{"package", "l.txt", "--out", "p.csv", "--picture-concurrency", "four"}, "1 to 8"},
      {{"package", "l.txt", "--out", "p.csv", "--picture-concurrency=-4"}, "1 to 8"},
      {{"package", "l.txt", "--out", "p.csv", "--retry-rounds"}, "needs a value"},
      {{"package", "l.txt", "--out", "p.csv", "--retry-rounds", "6"}, "--retry-rounds"},
      {{"package", "l.txt", "--out", "p.csv", "--retry-rounds=-1"}, "--retry-rounds"},
      {{"package", "l.txt", "--out", "p.csv", "--retry-rounds", "two"}, "--retry-rounds"},
      {{"package", "l.txt", "--out", "p.csv", "--import-folder"}, "needs a value"},
      {{"package", "l.txt", "--out", "p.csv", "--import-folder", "D:/😀"}, "GBK cannot carry"},
      {{"package", "l.txt", "--out", "p.csv", "--import-folder=D:/한글"}, "--import-folder"},
      {{"package", "l.txt", "--out", "p.csv", "--import-folder", "D:\\a\"><script>alert(1)"},
       "--import-folder holds '\"', which a Windows folder cannot hold"},
      {{"package", "l.txt", "--out", "p.csv", "--import-folder", "D:\\a\r\nb"},
       "--import-folder holds 'U+000D', which a Windows folder cannot hold"},
      {{"package", "l.txt", "--out", "p.csv", "--import-folder=D:\\a#b?c"}, "holds '?'"},
      {{"package", "l.txt", "--out", "p.csv", "--import-folder", "D:\\a:b"},
       "--import-folder holds a colon that does not follow a drive letter: 'D:\\a:b'"},
      {{"package", "l.txt", "--out", "p.csv", "--import-folder", "D:\\" + std::string(238, 'x')},
       "--import-folder is longer than 240 characters"},
  };
  for (const BadArgs& c : cases) {
    // Fresh options and error text for each case, so leftovers from an earlier case cannot make a
    // later one pass.
    PackageOptions options;
    std::string error;
    // Streaming errorPart names the case that failed to be rejected.
    EXPECT_EQ(ParseCliArgs(c.args, options, error), ParseStatus::kError) << c.errorPart;
    // On a mismatch the whole error text is printed, to show what the parser said instead.
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

TEST(ParseCliArgsTest, HelpWinsOverEverythingElse) {
  PackageOptions options;
  std::string error;
  // --bogus alone would be an unknown-option error, yet -h in the same list still gives kHelp;
  // --help needs no command at all.
  EXPECT_EQ(ParseCliArgs({"package", "--bogus", "-h"}, options, error), ParseStatus::kHelp);
  EXPECT_EQ(ParseCliArgs({"--help"}, options, error), ParseStatus::kHelp);
  EXPECT_NE(CliUsage().find("--failed-pictures keep|delete|retry"), std::string::npos);
  EXPECT_NE(CliUsage().find("--picture-concurrency N"), std::string::npos);
}

TEST(ParseCliArgsTest, OptionsLeftOutStayUnset) {
  PackageOptions options;
  std::string error;
  ASSERT_EQ(ParseCliArgs({"package", "list.txt", "--out", "out/p.csv"}, options, error),
            ParseStatus::kOk)
      << error;
  EXPECT_EQ(options.listPath, "list.txt");
  EXPECT_EQ(options.packagePath, "out/p.csv");
  // These fields test false when empty, so "not given" stays distinct from a given false or zero,
  // which ResolveChoices relies on.
  EXPECT_FALSE(options.packageKind);
  EXPECT_FALSE(options.descriptionPictures);
  EXPECT_FALSE(options.taobaoSpaceOnly);
  EXPECT_FALSE(options.failedPictureMode);
  EXPECT_FALSE(options.pictureConcurrency);
  EXPECT_FALSE(options.retryRounds);
  EXPECT_FALSE(options.importFolder);
}

TEST(ParseCliArgsTest, EveryOptionInBothSpellings) {
  PackageOptions options;
  std::string error;
  // The list path "-" comes after all the options, so a positional argument may follow options,
  // and --description-pictures is given then negated.
  ASSERT_EQ(ParseCliArgs(
                {"package", "--out=p.csv", "--type", "assistant", "--description-pictures",
                 "--no-description-pictures", "--taobao-space-only", "--failed-pictures=keep", "-"},
                options, error),
            ParseStatus::kOk)
      << error;
  EXPECT_EQ(options.listPath, "-");
  EXPECT_EQ(options.packagePath, "p.csv");
  EXPECT_EQ(options.packageKind, package::PackageKind::kBusinessAssistant);
  EXPECT_EQ(options.descriptionPictures, false);  // the last of the two wins
  EXPECT_EQ(options.taobaoSpaceOnly, true);
  EXPECT_EQ(options.failedPictureMode, pipeline::FailedPictureMode::kKeep);

  const std::pair<const char*, pipeline::FailedPictureMode> modes[] = {
      {"keep", pipeline::FailedPictureMode::kKeep},
      {"delete", pipeline::FailedPictureMode::kDelete},
      {"retry", pipeline::FailedPictureMode::kRetryThenDelete}};
  // The same options object is reused without reset; each parse must overwrite failedPictureMode
  // for the check to mean anything.
  for (auto [word, mode] : modes) {
    ASSERT_EQ(
        ParseCliArgs({"package", "l", "--out", "p", "--failed-pictures", word}, options, error),
        ParseStatus::kOk);
    EXPECT_EQ(options.failedPictureMode, mode);
  }
  ASSERT_EQ(ParseCliArgs({"package", "l", "--out", "p", "--type=taobao"}, options, error),
            ParseStatus::kOk);
  EXPECT_EQ(options.packageKind, package::PackageKind::kTaobaoAssistant);
  // The value goes in the same argument after '=', or as the next argument when there is no '='. 8
  // and 1 are the accepted ends of the range whose outsides, 0 and 9, are rejected in UsageErrors.
  for (const char* spelling : {"--picture-concurrency=8", "--picture-concurrency"}) {
    std::vector<std::string> args = {"package", "l", "--out", "p", spelling};
    if (std::string(spelling).find('=') == std::string::npos) args.push_back("8");
    ASSERT_EQ(ParseCliArgs(args, options, error), ParseStatus::kOk) << error;
    EXPECT_EQ(options.pictureConcurrency, 8);
  }
  ASSERT_EQ(
      ParseCliArgs({"package", "l", "--out", "p", "--picture-concurrency", "1"}, options, error),
      ParseStatus::kOk);
  EXPECT_EQ(options.pictureConcurrency, 1);

  // Every count from 0 through settings::kMaxRetryRounds is accepted in both spellings; together
  // with the rejected 6 and -1 above, this pins the range.
  for (int rounds = 0; rounds <= settings::kMaxRetryRounds; ++rounds) {
    const std::string value = std::to_string(rounds);
    ASSERT_EQ(ParseCliArgs({"package", "l", "--out", "p", "--retry-rounds", value}, options, error),
              ParseStatus::kOk);
    EXPECT_EQ(options.retryRounds, rounds);
    ASSERT_EQ(
        ParseCliArgs({"package", "l", "--out", "p", "--retry-rounds=" + value}, options, error),
        ParseStatus::kOk);
    EXPECT_EQ(options.retryRounds, rounds);
  }
  EXPECT_NE(CliUsage().find("--retry-rounds N"), std::string::npos);
}

TEST(ResolveChoicesTest, GivenOptionsWinOverTheSettingsFile) {
  // The positional fields give stored description pictures on, Taobao space only off, failed
  // pictures deleted, the Taobao assistant package and concurrency 2, as the checks below confirm.
  const settings::Settings stored{true, false, settings::kDeleteFailedPictures,
                                  settings::kTaobaoAssistantPackage, 2};
  PackageOptions none;
  // With nothing given, the resolved settings equal the stored ones, and RunChoicesOf takes mode,
  // kind and concurrency from them.
  const settings::Settings fromFile = ResolveChoices(none, stored);
  EXPECT_TRUE(fromFile.downloadDescriptionPictures);
  EXPECT_FALSE(fromFile.taobaoSpaceOnly);
  // The failed-picture mode and package kind are read through Now() on the RunChoices fields.
  const pipeline::RunChoices runFromFile = RunChoicesOf(none, fromFile);
  EXPECT_EQ(runFromFile.failedPictureMode.Now(), pipeline::FailedPictureMode::kDelete);
  EXPECT_EQ(runFromFile.packageKind.Now(), package::PackageKind::kTaobaoAssistant);
  EXPECT_EQ(runFromFile.pictureConcurrency, 2);

  PackageOptions given;
  given.descriptionPictures = false;
  given.taobaoSpaceOnly = true;
  given.failedPictureMode = pipeline::FailedPictureMode::kKeep;
  given.packageKind = package::PackageKind::kBusinessAssistant;
  given.pictureConcurrency = 7;
  // Each given option replaces its stored counterpart, including false over a stored true and 7
  // over a stored 2.
  const settings::Settings chosen = ResolveChoices(given, stored);
  EXPECT_FALSE(chosen.downloadDescriptionPictures);
  EXPECT_TRUE(chosen.taobaoSpaceOnly);
  const pipeline::RunChoices runChosen = RunChoicesOf(given, chosen);
  EXPECT_EQ(runChosen.failedPictureMode.Now(), pipeline::FailedPictureMode::kKeep);
  EXPECT_EQ(runChosen.packageKind.Now(), package::PackageKind::kBusinessAssistant);
  EXPECT_EQ(runChosen.pictureConcurrency, 7);
}

// The folder is taken in GBK as given; an empty one stands for this machine's folder and wins
// over the settings file's like any other.
TEST(ResolveChoicesTest, TheImportFolderComesFromTheOptionElseFromTheSettingsFile) {
  settings::Settings stored;
  // The stored folder is held in GBK, so it is converted from the UTF-8 source text.
  stored.importFolder = text::Utf8ToGbk("E:\\包");
  PackageOptions options;
  std::string error;
  // With no --import-folder the stored folder passes through unchanged.
  EXPECT_EQ(RunChoicesOf(options, ResolveChoices(options, stored)).importFolder,
            stored.importFolder);
  // Each folder is tried in both spellings on the same reused options; the parser stores the UTF-8
  // argument converted to GBK.
  for (const char* given : {"D:\\淘宝数据包\\", ""}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"package", "l", "--out", "p", "--import-folder", given},
          std::vector<std::string>{"package", "l", "--out", "p",
                                   std::string("--import-folder=") + given}}) {
      ASSERT_EQ(ParseCliArgs(args, options, error), ParseStatus::kOk) << error;
      EXPECT_EQ(options.importFolder, text::Utf8ToGbk(given));
      EXPECT_EQ(RunChoicesOf(options, ResolveChoices(options, stored)).importFolder,
                text::Utf8ToGbk(given));
    }
  }
  EXPECT_NE(CliUsage().find("--import-folder PATH"), std::string::npos);
}

TEST(ResolveChoicesTest, RetryRoundsComeFromTheOptionElseFromTheSettingsFile) {
  settings::Settings stored;
  stored.retryRounds = 3;
  PackageOptions options;
  EXPECT_EQ(RunChoicesOf(options, ResolveChoices(options, stored)).retryRounds, 3);
  // A given 0 replaces the stored 3, so zero counts as a real choice and not as "unset".
  options.retryRounds = 0;
  EXPECT_EQ(RunChoicesOf(options, ResolveChoices(options, stored)).retryRounds, 0);
  options.retryRounds = 5;
  EXPECT_EQ(RunChoicesOf(options, ResolveChoices(options, stored)).retryRounds, 5);
}

}  // namespace
}  // namespace marrowfin::cli
