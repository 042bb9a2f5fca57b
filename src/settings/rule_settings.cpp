/*
 * Reads and writes the stored price and title rules: the [PRICE] and [TITLE] keys of an INI file,
 * and the title replacements of a rules file of their own. ParseTitleReplacements and
 * FormatTitleReplacements turn the rules file's lines into a list of replacements and back.
 * ReadTitleRulesFile reads the file within a byte limit, parses it and drops the whole list when
 * there are too many rules. LoadTitleReplacements treats a missing file as no rules, and
 * SaveTitleReplacements writes the file in one step. The INI writers pass each free text through
 * IniValue, so that what the INI reader strips comes back unchanged.
 */
#include "settings/rule_settings.h"

#include "text/atomic_file.h"
#include "text/gbk.h"
#include "text/ini_file.h"

namespace marrowfin::settings {
namespace {

using text::Text;

constexpr std::string_view kPriceSection = "PRICE";
constexpr std::string_view kTitleSection = "TITLE";
constexpr std::string_view kRuleSeparator = "||";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The INI reader drops surrounding blanks and one pair of enclosing quotes, as the profile
// functions do; a value that would lose either is written inside one more pair of quotes.
Text IniValue(const Text& value) {
  // An empty value has no blanks or quotes to protect and is written as it is.
  if (value.empty()) return value;
  const bool blankEnds = IsBlank(value.front()) || IsBlank(value.back());
  // Only one enclosing pair is stripped on reading, so one more pair is enough: ' a' is written as
  // " a", and 'x' in single quotes keeps its quotes inside the added double ones.
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return blankEnds || quoted ? "\"" + value + "\"" : value;
}

}  // namespace

std::vector<TitleReplacement> ParseTitleReplacements(std::string_view fileText,
                                                     std::vector<int>& badLines) {
  std::vector<TitleReplacement> replacements;
  int lineNumber = 0;
  for (Text line : text::Split(fileText, "\n")) {
    // Counted before empty lines are skipped, so the numbers in badLines match the lines of the
    // file.
    ++lineNumber;
    // Drops the CR of the CR LF endings that FormatTitleReplacements writes, so those files parse
    // like LF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Found by characters: the second byte of a character may be "|".
    const int position = text::Find(line, kRuleSeparator);
    // The position is used here as 1-based, so 0 means no "||" and 1 means an empty find: "||x" is
    // a bad line, and "a||b" gives 2, splitting at byte 1.
    if (position <= 1) {
      badLines.push_back(lineNumber);
      continue;
    }
    const auto separator = static_cast<std::size_t>(position - 1);
    // Everything after the first "||" is the replacement: "a||b||c" gives find "a" and replace
    // "b||c".
    replacements.push_back(
        {line.substr(0, separator), line.substr(separator + kRuleSeparator.size())});
  }
  return replacements;
}

Text FormatTitleReplacements(const std::vector<TitleReplacement>& replacements) {
  Text fileText;
  for (const TitleReplacement& replacement : replacements)
    fileText += replacement.find + Text(kRuleSeparator) + replacement.replace + "\r\n";
  return fileText;
}

std::filesystem::path TitleRulesPath(const std::filesystem::path& programFolder) {
  return programFolder / "options" / "title-rules.txt";
}

PriceSettings ReadPriceSettings(const text::IniFile& ini) {
  // A default-constructed struct supplies each missing key's value, so these defaults match the
  // struct's.
  const PriceSettings defaults;
  PriceSettings price;
  price.base = ini.Get(kPriceSection, "base", defaults.base);
  price.multiply = ini.Get(kPriceSection, "multiply", defaults.multiply);
  price.add = ini.Get(kPriceSection, "add", defaults.add);
  price.round = ini.Get(kPriceSection, "round", defaults.round);
  return price;
}

void WritePriceSettings(text::IniFile& ini, const PriceSettings& price) {
  ini.Set(kPriceSection, "base", IniValue(price.base));
  ini.Set(kPriceSection, "multiply", IniValue(price.multiply));
  ini.Set(kPriceSection, "add", IniValue(price.add));
  ini.Set(kPriceSection, "round", IniValue(price.round));
}

TitleSettings ReadTitleSettings(const text::IniFile& ini) {
  TitleSettings title;
  title.prefix = ini.Get(kTitleSection, "prefix", "");
  title.suffix = ini.Get(kTitleSection, "suffix", "");
  // Anything but the GBK 真, including a missing key, reads as false.
  title.cutToLimit = ini.Get(kTitleSection, "limit", "") == GBK("真");
  return title;
}

void WriteTitleSettings(text::IniFile& ini, const TitleSettings& title) {
  ini.Set(kTitleSection, "prefix", IniValue(title.prefix));
  ini.Set(kTitleSection, "suffix", IniValue(title.suffix));
  ini.Set(kTitleSection, "limit", title.cutToLimit ? GBK("真") : GBK("假"));
}

TitleRulesFile ReadTitleRulesFile(const std::filesystem::path& path) {
  TitleRulesFile file;
  const text::BoundedRead read = text::ReadRegularFile(path, kMaxTitleRulesFileBytes);
  // Only a successful read is parsed; every other read status returns at once with no rules and no
  // bad lines.
  switch (read.status) {
    case text::BoundedReadStatus::kRead:
      break;
    case text::BoundedReadStatus::kCannotRead:
      file.status = TitleRulesFileStatus::kCannotRead;
      return file;
    case text::BoundedReadStatus::kNotAFile:
      file.status = TitleRulesFileStatus::kNotAFile;
      return file;
    case text::BoundedReadStatus::kTooLarge:
      file.status = TitleRulesFileStatus::kTooLarge;
      return file;
  }
  file.replacements = ParseTitleReplacements(read.content, file.badLines);
  // Past the cap the whole list is dropped, not cut short, while badLines is kept.
  if (file.replacements.size() > kMaxTitleReplacements) {
    file.status = TitleRulesFileStatus::kTooManyRules;
    file.replacements.clear();
  }
  return file;
}

TitleRulesFile LoadTitleReplacements(const std::filesystem::path& programFolder) {
  const std::filesystem::path path = TitleRulesPath(programFolder);
  std::error_code error;
  // A failed status check also counts as missing and gives an empty kRead result; a link whose
  // target is gone still exists here and is left for ReadTitleRulesFile to report.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
  return ReadTitleRulesFile(path);
}

bool SaveTitleReplacements(const std::filesystem::path& programFolder,
                           const std::vector<TitleReplacement>& replacements) {
  const std::filesystem::path path = TitleRulesPath(programFolder);
  std::error_code error;
  // An existing file is still rewritten when the list is empty, so rules that were deleted do not
  // come back on the next load.
  if (replacements.empty() && !std::filesystem::exists(path, error)) return true;
  return text::WriteFileAtomically(path, FormatTitleReplacements(replacements)).ok();
}

}  // namespace marrowfin::settings
