/*
 * Parses and applies the price and title rule options. A table maps each option name to whether it
 * takes a value and to a function that checks the value and stores it in RuleOptions; a field
 * stays empty until its option is given. The caller asks IsRuleOption whether to take the next
 * argument, then hands name and value to TakeRuleOption. ResolveRuleSettings lays the given fields
 * over stored settings, and CheckRunRules refuses a run whose merged price rule or title rules
 * file is not valid. DescribeRules turns the rules in force into the lines printed before a run.
 */
#include "cli/rule_options.h"

#include <array>
#include <filesystem>
#include <utility>

#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

using text::Text;

// The value is checked by parsing but stored as the text given, so the settings keep the option's
// own words.
bool TakePriceBase(const std::string& value, RuleOptions& options, std::string& error) {
  if (!rules::PriceBaseFromText(value)) {
    error = "--price-base must be retail or wholesale, not '" + value + "'";
    return false;
  }
  options.priceBase = value;
  return true;
}

// Two checks in order, so the message says which one failed: first the number's form, then
// inRange. range is only the wording shown, and the value is stored as text, not as a number.
bool TakeDecimal(std::string_view name, const std::string& value, bool (*inRange)(std::string_view),
                 std::string_view range, std::optional<Text>& option, std::string& error) {
  if (!rules::IsDecimalNumber(value)) {
    error = std::string(name) + " must be a decimal number such as 1.5 or -2, not '" + value + "'";
    return false;
  }
  if (!inRange(value)) {
    error = std::string(name) + " must be " + std::string(range) + ", not '" + value + "'";
    return false;
  }
  option = value;
  return true;
}

bool TakePriceMultiply(const std::string& value, RuleOptions& options, std::string& error) {
  return TakeDecimal("--price-multiply", value, rules::IsPriceFactor,
                     "above 0 and at most " + std::string(rules::kMaxPriceFactor),
                     options.priceMultiply, error);
}

// Negative amounts pass; the message gives the range as symmetric around zero.
bool TakePriceAdd(const std::string& value, RuleOptions& options, std::string& error) {
  return TakeDecimal(
      "--price-add", value, rules::IsPriceAmount,
      "from -" + std::string(rules::kMaxPriceAmount) + " to " + std::string(rules::kMaxPriceAmount),
      options.priceAdd, error);
}

bool TakePriceRound(const std::string& value, RuleOptions& options, std::string& error) {
  if (!rules::PriceRoundingFromText(value)) {
    error = "--price-round must be keep, 0.01, 0.1, 1 or .9, not '" + value + "'";
    return false;
  }
  options.priceRound = value;
  return true;
}

// What is wrong with a rules file that was not read, after its name.
std::string RulesFileProblem(settings::TitleRulesFileStatus status) {
  switch (status) {
    case settings::TitleRulesFileStatus::kRead:
      break;
    case settings::TitleRulesFileStatus::kCannotRead:
      return "cannot be read";
    case settings::TitleRulesFileStatus::kNotAFile:
      return "is not a regular file";
    case settings::TitleRulesFileStatus::kTooLarge:
      // The limit is shown in whole KB, rounded down by the integer division.
      return "is larger than " + std::to_string(settings::kMaxTitleRulesFileBytes / 1024) + " KB";
    case settings::TitleRulesFileStatus::kTooManyRules:
      return "holds more than " + std::to_string(settings::kMaxTitleReplacements) + " rules";
  }
  // kRead gives an empty text, and so does a value outside the enumerators.
  return {};
}

// The file is read while the options are parsed, so a bad file fails the command line before any
// run starts. A file with any bad line is refused whole, and every bad line number is listed, as
// in "2, 5".
bool TakeTitleRules(const std::string& value, RuleOptions& options, std::string& error) {
  settings::TitleRulesFile file = settings::ReadTitleRulesFile(std::filesystem::path(value));
  // kCannotRead gets its own wording; the other statuses that are not kRead take theirs from
  // RulesFileProblem.
  if (file.status == settings::TitleRulesFileStatus::kCannotRead) {
    error = "cannot read the title rules file '" + value + "'";
    return false;
  }
  if (file.status != settings::TitleRulesFileStatus::kRead) {
    error = "the title rules file '" + value + "' " + RulesFileProblem(file.status);
    return false;
  }
  if (!file.badLines.empty()) {
    std::string lines;
    for (const int line : file.badLines)
      lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    error = "the title rules file '" + value + "' has lines that are not find||replace: " + lines;
    return false;
  }
  // Moved in only after every check has passed, so a refused file leaves the option unset.
  options.titleReplacements = std::move(file.replacements);
  return true;
}

// The GBK text of a prefix or suffix; false when it would not stand in the settings file and the
// record as it was given.
bool TakeTitleText(std::string_view name, const std::string& value, std::optional<Text>& option,
                   std::string& error) {
  // Checked on the UTF-8 input, where CR and LF are single bytes that no other character contains.
  if (value.find_first_of("\r\n") != std::string::npos) {
    error = std::string(name) + " must be one line";
    return false;
  }
  // Utf8ToGbkWhole gives no value when some character has no GBK form, so option is empty exactly
  // when error is set.
  option = text::Utf8ToGbkWhole(value);
  if (!option)
    error = std::string(name) + " holds characters that GBK cannot write: '" + value + "'";
  return option.has_value();
}

bool TakeTitlePrefix(const std::string& value, RuleOptions& options, std::string& error) {
  return TakeTitleText("--title-prefix", value, options.titlePrefix, error);
}

bool TakeTitleSuffix(const std::string& value, RuleOptions& options, std::string& error) {
  return TakeTitleText("--title-suffix", value, options.titleSuffix, error);
}

// The option takes no value; the value argument is ignored.
bool TakeTitleLimit(const std::string&, RuleOptions& options, std::string&) {
  options.titleLimit = true;
  return true;
}

// One entry of the option table: take stores a checked value or sets error and returns false.
struct RuleOption {
  std::string_view name;
  bool takesValue;
  bool (*take)(const std::string& value, RuleOptions& options, std::string& error);
};

// FindRuleOption returns the first entry whose name matches, so each name is listed once.
constexpr std::array<RuleOption, 8> kRuleOptions = {{
    {"--price-base", true, TakePriceBase},
    {"--price-multiply", true, TakePriceMultiply},
    {"--price-add", true, TakePriceAdd},
    {"--price-round", true, TakePriceRound},
    {"--title-rules", true, TakeTitleRules},
    {"--title-prefix", true, TakeTitlePrefix},
    {"--title-suffix", true, TakeTitleSuffix},
    {"--title-limit", false, TakeTitleLimit},
}};

const RuleOption* FindRuleOption(std::string_view name) {
  for (const RuleOption& option : kRuleOptions)
    if (option.name == name) return &option;
  return nullptr;
}

// "+ 2", "- 0.5": the amount as the description of the rule writes it.
std::string AmountText(std::string_view add) {
  // A leading '+' is dropped before the sign is written, so "+2" and "2" both give "+ 2", and
  // "-0.5" gives "- 0.5".
  if (add.starts_with('-')) return "- " + std::string(add.substr(1));
  if (add.starts_with('+')) add.remove_prefix(1);
  return "+ " + std::string(add);
}

}  // namespace

// takesValue is written only for a known name; otherwise it keeps whatever the caller had in it.
bool IsRuleOption(std::string_view name, bool& takesValue) {
  const RuleOption* option = FindRuleOption(name);
  if (option != nullptr) takesValue = option->takesValue;
  return option != nullptr;
}

bool TakeRuleOption(std::string_view name, const std::string& value, RuleOptions& options,
                    std::string& error) {
  const RuleOption* option = FindRuleOption(name);
  if (option == nullptr) {
    error = "unknown option '" + std::string(name) + "'";
    return false;
  }
  return option->take(value, options, error);
}

// Each given option replaces its stored field. titleRulesFile becomes kRead when --title-rules was
// given, so a broken stored rules file does not block a run whose title rules came from the
// command line.
void ResolveRuleSettings(const RuleOptions& options, const settings::Settings& stored,
                         settings::Settings& choices) {
  settings::PriceSettings& price = choices.price;
  price.base = options.priceBase.value_or(stored.price.base);
  price.multiply = options.priceMultiply.value_or(stored.price.multiply);
  price.add = options.priceAdd.value_or(stored.price.add);
  price.round = options.priceRound.value_or(stored.price.round);
  settings::TitleSettings& title = choices.title;
  title.replacements = options.titleReplacements.value_or(stored.title.replacements);
  title.prefix = options.titlePrefix.value_or(stored.title.prefix);
  title.suffix = options.titleSuffix.value_or(stored.title.suffix);
  title.cutToLimit = options.titleLimit.value_or(stored.title.cutToLimit);
  choices.titleRulesFile =
      options.titleReplacements ? settings::TitleRulesFileStatus::kRead : stored.titleRulesFile;
}

// Checks the merged settings: the price rule must build from its four text fields, and the title
// rules file must have been read. Each message points to the settings file and to the options that
// replace it.
bool CheckRunRules(const settings::Settings& settings, std::string& error) {
  if (!rules::PriceRuleFromSettings(settings.price)) {
    const settings::PriceSettings& stored = settings.price;
    error = "the price rule of options/options.ini is not valid (base=" + stored.base +
            " multiply=" + stored.multiply + " add=" + stored.add + " round=" + stored.round +
            "); correct it there or give every --price- option";
    return false;
  }
  if (settings.titleRulesFile != settings::TitleRulesFileStatus::kRead) {
    error = "the title rules file options/title-rules.txt " +
            RulesFileProblem(settings.titleRulesFile) + "; correct it there or give --title-rules";
    return false;
  }
  return true;
}

std::vector<std::string> DescribeRules(const rules::PriceRule& priceRule,
                                       const rules::TitleRules& titleRules,
                                       package::PackageKind kind) {
  std::vector<std::string> lines;
  // Rules left at their defaults print no line.
  if (!priceRule.IsDefault()) {
    std::string line = "price rule: " + std::string(rules::PriceBaseText(priceRule.base)) + " x " +
                       priceRule.multiply + " " + AmountText(priceRule.add) + ", round " +
                       std::string(rules::PriceRoundingText(priceRule.rounding));
    const package::PackageFormat& format = package::FormatOf(kind);
    // A price rule the package kind does not use is still printed, with a note, so the user sees
    // that it is ignored.
    if (!format.usesPriceRule)
      line += " (not applied: the " + std::string(format.cliName) + " package keeps its prices)";
    lines.push_back(line);
  }
  if (!titleRules.IsDefault()) {
    std::vector<std::string> parts;
    if (const std::size_t count = titleRules.replacements.size(); count != 0)
      parts.push_back(std::to_string(count) + (count == 1 ? " replacement" : " replacements"));
    if (!titleRules.prefix.empty())
      parts.push_back("prefix \"" + text::GbkToUtf8(titleRules.prefix) + "\"");
    if (!titleRules.suffix.empty())
      parts.push_back("suffix \"" + text::GbkToUtf8(titleRules.suffix) + "\"");
    if (titleRules.cutToLimit)
      parts.push_back(std::to_string(rules::kTaobaoTitleLimit) + "-byte limit");
    std::string line = "title rules:";
    // The first part is found by its address and gets a space, the rest a comma: "title rules: 2
    // replacements, prefix "x"".
    for (const std::string& part : parts) line += (&part == parts.data() ? " " : ", ") + part;
    lines.push_back(line);
  }
  return lines;
}

std::string RuleOptionsUsage() {
  return "  --price-base retail|wholesale  the Taobao package's price starts from the retail\n"
         "                                 price (default) or the first wholesale price\n"
         "  --price-multiply X             multiply that price by X (default 1)\n"
         "  --price-add Y                  then add Y, which may be negative (default 0)\n"
         "  --price-round keep|0.01|0.1|1|.9\n"
         "                                 round half up to cents, tenths or whole units, or up\n"
         "                                 to the next price ending in .9 (default keep)\n"
         "  --title-rules FILE             replace words of every title in order: FILE holds\n"
         "                                 one \"find||replace\" a line (GBK)\n"
         "  --title-prefix T               put T before every title\n"
         "  --title-suffix T               put T after every title\n"
         "  --title-limit                  cut titles to Taobao's 60 bytes, keeping prefix and\n"
         "                                 suffix whole\n";
}

}  // namespace marrowfin::cli
