#pragma once
// The stored form of the price and title rules, in the program folder's options:
//
//   options.ini       [PRICE]  base=retail|wholesale  multiply=1  add=0  round=keep|0.01|0.1|1|.9
//                     [TITLE]  prefix=  suffix=  limit=真|假
//   title-rules.txt   the title replacements, GBK, one "find||replace" a line
//
// Values are kept as the texts the file holds: the settings do not judge them. The run turns them
// into its rules (pipeline/stored_rules.h), and the configuration page and the command line check
// the texts before they are stored or used. A missing key reads as the default of the structs
// below.
//
// Thread safety: values and pure functions; the file functions may run on any thread.

#include <filesystem>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace marrowfin::text {
class IniFile;
}

namespace marrowfin::settings {

/// [PRICE]: what the Taobao Assistant package's price column is made of.
struct PriceSettings {
  /// "retail" (the retail price, as without a rule) or "wholesale" (the first price range's).
  text::Text base = "retail";
  /// A decimal number the base price is multiplied by.
  text::Text multiply = "1";
  /// A decimal number added after the multiplication, may be negative.
  text::Text add = "0";
  /// "keep", "0.01", "0.1", "1" or ".9".
  text::Text round = "keep";
  bool operator==(const PriceSettings&) const = default;
};

struct TitleReplacement {
  text::Text find;     ///< never empty
  text::Text replace;  ///< empty: the word is deleted
  bool operator==(const TitleReplacement&) const = default;
};

/// [TITLE] and the rules file: how each item's title is rewritten.
struct TitleSettings {
  /// Applied in order, each to the result of the one before (the rules file).
  std::vector<TitleReplacement> replacements;
  text::Text prefix;
  text::Text suffix;
  /// Cut titles to Taobao's 60-byte limit.
  bool cutToLimit = false;
  bool operator==(const TitleSettings&) const = default;
};

/// The replacements of a rules file's text (GBK, one rule a line, "find||replace", split at the
/// first "||"; "find||" deletes). Empty lines are skipped; a line without "||" or with an empty
/// find is skipped and its 1-based number added to badLines.
std::vector<TitleReplacement> ParseTitleReplacements(std::string_view fileText,
                                                     std::vector<int>& badLines);
/// The rules file's text of replacements, one "find||replace" line each, CR LF ended.
text::Text FormatTitleReplacements(const std::vector<TitleReplacement>& replacements);

/// The rules file of programFolder: programFolder/options/title-rules.txt.
std::filesystem::path TitleRulesPath(const std::filesystem::path& programFolder);

/// The [PRICE] section of ini; a missing key gives the default.
PriceSettings ReadPriceSettings(const text::IniFile& ini);
/// Sets the four [PRICE] keys of ini.
void WritePriceSettings(text::IniFile& ini, const PriceSettings& price);

/// The [TITLE] section of ini (replacements left empty: they live in the rules file).
TitleSettings ReadTitleSettings(const text::IniFile& ini);
/// Sets the three [TITLE] keys of ini; prefix and suffix are quoted when their blanks or
/// enclosing quotes would otherwise be lost on reading.
void WriteTitleSettings(text::IniFile& ini, const TitleSettings& title);

/// What a rules file may hold. A rules file is a list a person keeps: these are far beyond any,
/// and keep a mistaken file (a log, a device) from holding up or exhausting a run.
inline constexpr std::size_t kMaxTitleRulesFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxTitleReplacements = 5000;

enum class TitleRulesFileStatus {
  kRead,          ///< read (a missing file in the program folder reads as no rules)
  kCannotRead,    ///< missing (where a file was named) or unreadable
  kNotAFile,      ///< a folder, a device, a pipe
  kTooLarge,      ///< more than kMaxTitleRulesFileBytes
  kTooManyRules,  ///< more than kMaxTitleReplacements rules
};

struct TitleRulesFile {
  TitleRulesFileStatus status = TitleRulesFileStatus::kRead;
  /// The rules when status is kRead, else none.
  std::vector<TitleReplacement> replacements;
  /// The 1-based numbers of the lines that are not "find||replace" (left out of replacements).
  std::vector<int> badLines;
};

/// The rules file at path, read within the limits above.
TitleRulesFile ReadTitleRulesFile(const std::filesystem::path& path);

/// The rules file of programFolder: as ReadTitleRulesFile, but a missing file is no rules
/// (status kRead) and bad lines are left out.
TitleRulesFile LoadTitleReplacements(const std::filesystem::path& programFolder);
/// Writes the rules file of programFolder in one step (a missing file is not created for an
/// empty list); false when it could not be written.
bool SaveTitleReplacements(const std::filesystem::path& programFolder,
                           const std::vector<TitleReplacement>& replacements);

}  // namespace marrowfin::settings
