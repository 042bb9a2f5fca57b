#pragma once
// The price and title rule options of the package command:
//
//   --price-base retail|wholesale   --price-multiply X   --price-add Y
//   --price-round keep|0.01|0.1|1|.9
//   --title-rules FILE   --title-prefix T   --title-suffix T   --title-limit
//
// Each option given overrides its value in the settings file; the others come from there, so the
// rules saved in the desktop program apply to command-line runs too. Texts of the command line
// are UTF-8 and are turned into GBK here; the rules file is GBK, as the program's own is.
//
// Thread safety: plain values and functions; TakeRuleOption reads the rules file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_format.h"
#include "rules/price_rule.h"
#include "rules/title_rules.h"
#include "settings/settings.h"
#include "text/text.h"

namespace marrowfin::cli {

/// The rule options given; each is unset when left out.
struct RuleOptions {
  /// Option texts as the settings file holds them ("wholesale", "1.5", ".9").
  std::optional<text::Text> priceBase;
  std::optional<text::Text> priceMultiply;
  std::optional<text::Text> priceAdd;
  std::optional<text::Text> priceRound;
  /// The replacements of the --title-rules file.
  std::optional<std::vector<settings::TitleReplacement>> titleReplacements;
  /// GBK.
  std::optional<text::Text> titlePrefix;
  std::optional<text::Text> titleSuffix;
  /// Set (true) when given; there is no option to switch it off over the settings file.
  std::optional<bool> titleLimit;
};

/// True when name ("--price-add") is a rule option; takesValue says whether it needs a value.
bool IsRuleOption(std::string_view name, bool& takesValue);

/// Takes value (UTF-8; empty for an option without value) of the rule option name into options;
/// false with a message in error for a value the option does not accept: an unknown word, a text
/// that is not a decimal number, a prefix or suffix with a line break or a character GBK cannot
/// write, a rules file that cannot be read or holds a line that is not "find||replace".
bool TakeRuleOption(std::string_view name, const std::string& value, RuleOptions& options,
                    std::string& error);

/// The price and title settings of choices: each rule option given, else the stored value.
void ResolveRuleSettings(const RuleOptions& options, const settings::Settings& stored,
                         settings::Settings& choices);

/// True when the price rule of resolved settings is valid; false with a message in error when a
/// stored price text is not (the settings file was edited by hand), which a run must refuse
/// rather than take the default rule for it.
bool CheckRunRules(const settings::Settings& settings, std::string& error);

/// The lines (UTF-8) that name the rules in force which change anything, e.g.
/// "price rule: wholesale x 1.5 + 2, round .9" and
/// "title rules: 3 replacements, prefix "【包邮】", 60-byte limit"; none for the defaults. A price
/// rule that the package of kind does not use says so.
std::vector<std::string> DescribeRules(const rules::PriceRule& priceRule,
                                       const rules::TitleRules& titleRules,
                                       package::PackageKind kind);

/// The usage lines of the rule options.
std::string RuleOptionsUsage();

}  // namespace marrowfin::cli
