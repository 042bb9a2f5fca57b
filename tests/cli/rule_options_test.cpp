/*
 * Tests the package command's rule options at three levels. ParseCliArgs turns each option,
 * written as "--name value" or "--name=value", into a field of PackageOptions.rules, reads a given
 * title rules file while parsing, and returns ParseStatus::kError with a message for a bad value.
 * ResolveChoices lays the given fields over stored Settings one at a time, CheckRunRules refuses a
 * stored price rule that does not parse, and RunChoicesOf builds the pipeline's choices from the
 * result. DescribeRules turns the final price and title rules into the summary lines the CLI
 * prints.
 */
#include "cli/rule_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/package_command.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

namespace fs = std::filesystem;
using text::Utf8ToGbk;

// Puts the rule options after a fixed package command; the list and output files it names are
// never created by these tests.
std::vector<std::string> Args(std::vector<std::string> rules) {
  std::vector<std::string> args = {"package", "l.txt", "--out", "p.csv"};
  args.insert(args.end(), rules.begin(), rules.end());
  return args;
}

class RuleOptionsTest : public ::testing::Test {
 protected:
  // Each call rewrites the same rules.txt in GBK, so a later call replaces the rules of an earlier
  // one.
  fs::path RulesFile(std::string_view utf8) {
    const fs::path path = m_temp.path() / "rules.txt";
    EXPECT_TRUE(testing::WriteFile(path, Utf8ToGbk(utf8)));
    return path;
  }

  testing::TempFolder m_temp{"marrowfin-rule-options"};
};

TEST_F(RuleOptionsTest, EachOptionInBothSpellings) {
  // A rule with nothing after "||" is kept, with an empty replacement that deletes its find text.
  const fs::path rules = RulesFile("正品||\r\n女装||女式\r\n");
  PackageOptions options;
  std::string error;
  // The trailing "--title-limit" takes no value; giving it alone sets titleLimit to true.
  ASSERT_EQ(
      ParseCliArgs(Args({"--price-base", "wholesale", "--price-multiply=1.5", "--price-add", "-2",
                         "--price-round=.9", "--title-rules", rules.string(),
                         "--title-prefix=【特价】", "--title-suffix", " 新款", "--title-limit"}),
                   options, error),
      ParseStatus::kOk)
      << error;
  const RuleOptions& r = options.rules;
  EXPECT_EQ(r.priceBase, "wholesale");
  EXPECT_EQ(r.priceMultiply, "1.5");
  EXPECT_EQ(r.priceAdd, "-2");
  EXPECT_EQ(r.priceRound, ".9");
  ASSERT_TRUE(r.titleReplacements);
  // Replacements, prefix and suffix are held as GBK bytes, so they are compared with converted
  // text.
  EXPECT_EQ(*r.titleReplacements,
            (std::vector<settings::TitleReplacement>{{Utf8ToGbk("正品"), ""},
                                                     {Utf8ToGbk("女装"), Utf8ToGbk("女式")}}));
  EXPECT_EQ(r.titlePrefix, Utf8ToGbk("【特价】"));
  EXPECT_EQ(r.titleSuffix, Utf8ToGbk(" 新款"));
  EXPECT_EQ(r.titleLimit, true);

  // The same options object is parsed again; priceBase and titleLimit coming back unset shows that
  // fields not given this time do not keep their earlier values.
  ASSERT_EQ(ParseCliArgs(Args({"--title-prefix", "", "--title-rules", RulesFile("").string()}),
                         options, error),
            ParseStatus::kOk)
      << error;
  EXPECT_EQ(options.rules.titlePrefix, "") << "an empty prefix clears the stored one";
  // An empty rules file gives an empty list that is present, which still overrides stored rules,
  // unlike an absent list.
  EXPECT_EQ(options.rules.titleReplacements, std::vector<settings::TitleReplacement>{});
  EXPECT_FALSE(options.rules.priceBase);
  EXPECT_FALSE(options.rules.titleLimit);
}

TEST_F(RuleOptionsTest, BadValuesAreUsageErrors) {
  const std::string badFile = RulesFile("好||坏\r\n没有分隔\r\n\r\n||空\r\n").string();
  // A multiplier of "-0" fails because it must be strictly above 0, and a twenty-digit multiplier
  // gets the range message rather than the decimal-number one.
  const struct {
    std::vector<std::string> rules;
    const char* errorPart;
  } cases[] = {
      {{"--price-base", "cost"}, "--price-base must be retail or wholesale"},
      {{"--price-base"}, "needs a value"},
      {{"--price-multiply", "1,5"}, "--price-multiply must be a decimal number"},
      {{"--price-multiply", "1e2"}, "--price-multiply must be a decimal number"},
      {{"--price-add=abc"}, "--price-add must be a decimal number"},
      {{"--price-add", ""}, "--price-add must be a decimal number"},
      {{"--price-multiply", "-1.5"},
       "--price-multiply must be above 0 and at most 100, not '-1.5'"},
      {{"--price-multiply", "-0"}, "--price-multiply must be above 0 and at most 100"},
      {{"--price-multiply", "99999999999999999999"}, "--price-multiply must be above 0"},
      {{"--price-add", "10000.01"}, "--price-add must be from -10000 to 10000, not '10000.01'"},
      {{"--price-round", "0.5"}, "--price-round must be keep, 0.01, 0.1, 1 or .9"},
      {{"--title-rules", (m_temp.path() / "missing.txt").string()}, "cannot read the title rules"},
      {{"--title-rules", badFile}, "not find||replace: 2, 4"},
      {{"--title-prefix", "a\nb"}, "--title-prefix must be one line"},
      {{"--title-suffix", "😀"}, "--title-suffix holds characters that GBK cannot write"},
      {{"--title-limit=yes"}, "takes no value"},
  };
  for (const auto& c : cases) {
    PackageOptions options;
    std::string error;
    EXPECT_EQ(ParseCliArgs(Args(c.rules), options, error), ParseStatus::kError) << c.errorPart;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
  EXPECT_NE(CliUsage().find("--price-round keep|0.01|0.1|1|.9"), std::string::npos);
  EXPECT_NE(CliUsage().find("--title-limit"), std::string::npos);
}

TEST(ResolveRulesTest, GivenOptionsWinOverTheSettingsFileOneByOne) {
  settings::Settings stored;
  // Stored price fields are base, multiply, add and round in that order, and title fields are
  // replacements, prefix, suffix and limit, as the expected values below show.
  stored.price = {"wholesale", "2", "1", "0.1"};
  stored.title = {{{"a", "b"}}, "p", "s", true};
  PackageOptions none;
  const settings::Settings fromFile = ResolveChoices(none, stored);
  EXPECT_EQ(fromFile.price, stored.price);
  EXPECT_EQ(fromFile.title, stored.title);

  PackageOptions given;
  given.rules.priceMultiply = "3";
  given.rules.priceRound = "keep";
  // An empty list and an empty suffix are given values, so they replace the stored ones, while
  // unset fields keep the stored base, add, prefix and limit.
  given.rules.titleReplacements = std::vector<settings::TitleReplacement>{};
  given.rules.titleSuffix = "";
  const settings::Settings chosen = ResolveChoices(given, stored);
  EXPECT_EQ(chosen.price, (settings::PriceSettings{"wholesale", "3", "1", "keep"}));
  EXPECT_EQ(chosen.title, (settings::TitleSettings{{}, "p", "", true}));
}

TEST(ResolveRulesTest, AStoredPriceRuleThatIsNotValidIsRefused) {
  settings::Settings stored;
  stored.price.multiply = "abc";
  std::string error;
  EXPECT_FALSE(CheckRunRules(stored, error));
  // The error names the stored key together with its value.
  EXPECT_NE(error.find("multiply=abc"), std::string::npos) << error;
  stored.price.multiply = "1.25";
  stored.title.prefix = "p";
  ASSERT_TRUE(CheckRunRules(stored, error));
  const pipeline::RunChoices choices = RunChoicesOf({}, stored);
  EXPECT_EQ(choices.priceRule.multiply, "1.25");
  EXPECT_EQ(choices.titleRules.prefix, "p");
}

TEST(DescribeRulesTest, NamesEveryRuleThatChangesSomething) {
  using package::PackageKind;
  using rules::PriceBase;
  using rules::PriceRounding;
  const rules::TitleRules titles{
      {{"a", "b"}, {"c", ""}, {"d", "e"}}, Utf8ToGbk("【包邮】"), "", true};
  // Default rules, and a retail × 1.00 + +0 rule kept as is, change nothing and yield no lines; a
  // single replacement is counted in the singular, and an empty prefix or a false limit is left
  // out of the title line.
  const struct {
    rules::PriceRule price;
    rules::TitleRules title;
    PackageKind kind;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, {}, PackageKind::kTaobaoAssistant, {}},
      {{PriceBase::kRetail, "1.00", "+0", PriceRounding::kKeep},
       {},
       PackageKind::kTaobaoAssistant,
       {}},
      {{PriceBase::kWholesale, "1.5", "2", PriceRounding::kEndInNine},
       titles,
       PackageKind::kTaobaoAssistant,
       {"price rule: wholesale x 1.5 + 2, round .9",
        "title rules: 3 replacements, prefix \"【包邮】\", 60-byte limit"}},
      {{PriceBase::kRetail, "1", "-0.5", PriceRounding::kCents},
       {{{"a", "b"}}, "", "x", false},
       PackageKind::kBusinessAssistant,
       {"price rule: retail x 1 - 0.5, round 0.01 (not applied: the assistant package keeps its "
        "prices)",
        "title rules: 1 replacement, suffix \"x\""}},
  };
  // For the business assistant package the price line still appears but says the rule is not
  // applied, because that package keeps its prices.
  for (const auto& c : cases)
    EXPECT_EQ(DescribeRules(c.price, c.title, c.kind), c.lines)
        << (c.lines.empty() ? "" : c.lines.front());
}

}  // namespace
}  // namespace marrowfin::cli
