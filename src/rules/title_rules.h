#pragma once
// The title rules: word replacements, a prefix and a suffix, and an optional cut to the
// marketplace's title limit, applied to an item's cleaned title before it names the description
// folder and goes into the record. The rules file that stores the replacements belongs to the
// settings (settings/rule_settings.h), which share the replacement type.
//
// Thread safety: values and pure functions.

#include <string_view>
#include <vector>

#include "settings/rule_settings.h"
#include "text/text.h"

namespace marrowfin::rules {

/// Taobao's limit for a title, in bytes of GBK.
inline constexpr std::size_t kTaobaoTitleLimit = 60;
/// How long a title may grow while the replacements apply: rules that keep lengthening what
/// they put in ("A" → "AA", over and over) would otherwise double it with every rule.
inline constexpr std::size_t kMaxRuledTitleBytes = 4096;

using TitleReplacement = settings::TitleReplacement;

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

/// The subject with its entity remnants and the characters the package cannot carry replaced
/// (no trimming; a subject of only such characters becomes spaces, not empty).
text::Text CleanTitle(std::string_view subject);

/// The title under rules: cleanedTitle with the replacements applied in order, then between
/// prefix and suffix, the body cut at a character boundary when cutToLimit says so (prefix and
/// suffix are kept whole even when they alone pass the limit), then cleaned once more as the
/// offer's subject is, so that no rule brings back what the cleaning removes. Empty when nothing
/// is left, which counts as an empty title. A replacement that would make the title longer than
/// kMaxRuledTitleBytes is not applied, nor is any after it; outgrew (when given) is then set.
text::Text ApplyTitleRules(const TitleRules& rules, std::string_view cleanedTitle,
                           bool* outgrew = nullptr);

/// The rules of their stored form.
TitleRules TitleRulesFromSettings(const settings::TitleSettings& stored);

}  // namespace marrowfin::rules
