#pragma once
// The title rules: word replacements, a prefix and a suffix, and an optional cut to the
// marketplace's title limit, applied to an item's cleaned title before it names the description
// folder and goes into the record.
//
// Thread safety: values and pure functions; LoadTitleRules reads one file.

#include <filesystem>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace marrowfin::pipeline {

/// Taobao's limit for a title, in bytes of GBK.
inline constexpr std::size_t kTaobaoTitleLimit = 60;

struct TitleReplacement {
  text::Text find;     ///< never empty
  text::Text replace;  ///< empty: the word is deleted
  bool operator==(const TitleReplacement&) const = default;
};

struct TitleRules {
  /// Applied in order, each to the result of the one before.
  std::vector<TitleReplacement> replacements;
  text::Text prefix;
  text::Text suffix;
  /// Cut the title to kTaobaoTitleLimit bytes, shortening the body and keeping prefix and suffix.
  bool cutToLimit = false;

  /// True when the rules change no title.
  bool IsDefault() const;
  bool operator==(const TitleRules&) const = default;
};

/// The title under rules: cleanedTitle with the replacements applied in order, then between
/// prefix and suffix, the body cut at a character boundary when cutToLimit says so (prefix and
/// suffix are kept whole even when they alone pass the limit), then cleaned once more as the
/// offer's subject is, so that no rule brings back what the cleaning removes. Empty when nothing
/// is left, which counts as an empty title.
text::Text ApplyTitleRules(const TitleRules& rules, std::string_view cleanedTitle);

/// The replacements of a rules file's text (GBK, one rule a line, "find||replace", split at the
/// first "||"; "find||" deletes). Empty lines are skipped; a line without "||" or with an empty
/// find is skipped and its 1-based number added to badLines.
std::vector<TitleReplacement> ParseTitleReplacements(std::string_view fileText,
                                                     std::vector<int>& badLines);
/// The rules file's text of replacements, one "find||replace" line each, CR LF ended.
text::Text FormatTitleReplacements(const std::vector<TitleReplacement>& replacements);

/// The rules file of programFolder: programFolder/options/title-rules.txt.
std::filesystem::path TitleRulesPath(const std::filesystem::path& programFolder);

}  // namespace marrowfin::pipeline
