/*
 * Tests how a record is prepared before packaging: which fields FieldsToExtract asks for under
 * each package format and price rule, how ApplyRecordRules changes a record's retail price and
 * title, and how stored settings become price and title rules or are refused. ApplyRecordRules
 * runs here on records filled by hand, with a fixed retail price of "20.00" and wholesale price of
 * "12.50".
 */
#include "pipeline/stages/record_rules.h"

#include <gtest/gtest.h>

#include "package/package_format.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

// The format descriptions of the two package kinds, looked up with FormatOf, so cases can name a
// format in one call.
const package::PackageFormat& Taobao() {
  return package::FormatOf(package::PackageKind::kTaobaoAssistant);
}
const package::PackageFormat& Assistant() {
  return package::FormatOf(package::PackageKind::kBusinessAssistant);
}

// Builds a price rule in the aggregate's field order: base, factor, amount, rounding.
rules::PriceRule Rule(rules::PriceBase base, const char* multiply, const char* add,
                      rules::PriceRounding rounding) {
  return {base, multiply, add, rounding};
}

// The wholesale price is requested only for the Taobao format with a wholesale base. A retail base
// and the default rule do not request it, and the Business Assistant format never does, even with
// a wholesale rule; that format sets businessAssistant instead.
TEST(RecordRulesTest, TheWholesalePriceIsReadOnlyWhenTheTaobaoRuleStartsFromIt) {
  using enum rules::PriceBase;
  const rules::PriceRule wholesale = Rule(kWholesale, "1", "0", rules::PriceRounding::kKeep);
  const rules::PriceRule retail = Rule(kRetail, "2", "0", rules::PriceRounding::kKeep);
  EXPECT_TRUE(FieldsToExtract(Taobao(), wholesale).wholesalePrice);
  EXPECT_TRUE(FieldsToExtract(Taobao(), wholesale).retailPrice);
  EXPECT_FALSE(FieldsToExtract(Taobao(), retail).wholesalePrice);
  EXPECT_FALSE(FieldsToExtract(Taobao(), rules::PriceRule{}).wholesalePrice);
  EXPECT_FALSE(FieldsToExtract(Assistant(), wholesale).wholesalePrice);
  EXPECT_TRUE(FieldsToExtract(Assistant(), wholesale).businessAssistant);
}

TEST(RecordRulesTest, PriceAndTitleOfTheRecord) {
  using enum rules::PriceBase;
  using enum rules::PriceRounding;
  // prefix adds "【包邮】" and has no replacements; deleteAll replaces every "货" with nothing, so a
  // title made only of that character ends up empty.
  const rules::TitleRules prefix{{}, GBK("【包邮】"), "", false};
  const rules::TitleRules deleteAll{{{GBK("货"), ""}}, "", "", false};
  struct Case {
    const char* name;
    const package::PackageFormat& format;
    rules::PriceRule price;
    rules::TitleRules title;
    Text inTitle;
    Text outTitle;
    Text outPrice;  // from retailPrice "20.00" and wholesalePrice "12.50"
  };
  // Traced from 20.00 retail and 12.50 wholesale: 20.00 × 1.1 is 22.00 in cents; 12.50 × 2 + 1 is
  // 26.00, which rounds up to 26.9; 12.50 - 12.5 is 0 and 20.00 - 25 is below 0, so the retail
  // price stays; 12.50 - 12.49 is 0.01 and is taken. The Assistant format keeps its price under
  // any rule but still gets title rules.
  const Case cases[] = {
      {"defaults change nothing", Taobao(), {}, {}, GBK("货"), GBK("货"), "20.00"},
      {"retail base", Taobao(), Rule(kRetail, "1.1", "0", kCents), {}, "t", "t", "22.00"},
      {"wholesale base", Taobao(), Rule(kWholesale, "2", "1", kEndInNine), {}, "t", "t", "26.9"},
      {"wholesale as it is", Taobao(), Rule(kWholesale, "1", "0", kKeep), {}, "t", "t", "12.50"},
      {"the assistant package keeps its prices", Assistant(), Rule(kRetail, "3", "0", kWhole),
       prefix, "t", GBK("【包邮】t"), "20.00"},
      {"the title rules", Taobao(), {}, prefix, GBK("货"), GBK("【包邮】货"), "20.00"},
      {"an empty title is not given a prefix", Taobao(), {}, prefix, "", "", "20.00"},
      {"rules may empty a title", Assistant(), {}, deleteAll, GBK("货货"), "", "20.00"},
      {"a price at 0 keeps the retail price",
       Taobao(),
       Rule(kWholesale, "1", "-12.5", kKeep),
       {},
       "t",
       "t",
       "20.00"},
      {"a price below 0 keeps the retail price",
       Taobao(),
       Rule(kRetail, "1", "-25", kWhole),
       {},
       "t",
       "t",
       "20.00"},
      {"a price just above 0 is taken",
       Taobao(),
       Rule(kWholesale, "1", "-12.49", kKeep),
       {},
       "t",
       "t",
       "0.01"},
  };
  // A fresh record for each case, so no case sees another case's changes.
  for (const Case& c : cases) {
    package::OfferRecord record;
    record.title = c.inTitle;
    record.retailPrice = "20.00";
    record.wholesalePrice = "12.50";
    record.amount = "7";
    const RuleNotes notes = ApplyRecordRules(record, c.format, c.price, c.title);
    EXPECT_EQ(record.title, c.outTitle) << c.name;
    EXPECT_EQ(record.retailPrice, c.outPrice) << c.name;
    // The expected flag is read from the case name: it must be set exactly for the names
    // containing "keeps the retail", so renaming those cases changes what is checked.
    EXPECT_EQ(notes.priceNotPositive,
              std::string_view(c.name).find("keeps the retail") != std::string_view::npos)
        << c.name;
    // The rules write only the title and retail price; the wholesale price and amount must come
    // out as they went in.
    EXPECT_EQ(record.wholesalePrice, "12.50") << c.name;
    EXPECT_EQ(record.amount, "7") << c.name;
  }
}

// Settings come in the order base, factor, amount, rounding; the option text ".9" selects
// kEndInNine, and settings left empty give a default rule.
TEST(RecordRulesTest, StoredRulesAreReadOrRefused) {
  const std::optional<rules::PriceRule> rule =
      rules::PriceRuleFromSettings({"wholesale", "1.5", "-2", ".9"});
  ASSERT_TRUE(rule);
  EXPECT_EQ(*rule,
            Rule(rules::PriceBase::kWholesale, "1.5", "-2", rules::PriceRounding::kEndInNine));
  EXPECT_TRUE(rules::PriceRuleFromSettings({})->IsDefault());
  const settings::PriceSettings bad[] = {
      {"cost", "1", "0", "keep"},
      {"retail", "x", "0", "keep"},
      {"retail", "1", "", "keep"},
      {"retail", "1", "0", "0.5"},
      // Out of range: a factor of 0 or below, or above 100; an amount beyond ±10000.
      {"retail", "-1.5", "0", "keep"},
      {"retail", "0", "0", "keep"},
      {"retail", "-0", "0", "keep"},
      {"retail", "100.01", "0", "keep"},
      {"retail", "99999999999999999999", "0", "keep"},
      {"retail", "1", "10000.5", "keep"},
      {"retail", "1", "-10001", "keep"},
  };
  // Every bad entry must be refused as a whole, whether for an unknown base or rounding, a factor
  // or amount that is not a number, or a value out of range.
  for (const settings::PriceSettings& stored : bad)
    EXPECT_FALSE(rules::PriceRuleFromSettings(stored))
        << stored.base << stored.multiply << stored.add;
  // The ends of the ranges are in them.
  EXPECT_TRUE(rules::PriceRuleFromSettings({"retail", "100", "-10000", "keep"}));
  EXPECT_TRUE(rules::PriceRuleFromSettings({"retail", "0.001", "+10000.00", "keep"}));

  // Title settings carry over field by field: replacements, prefix, suffix and the cut-to-limit
  // flag.
  const settings::TitleSettings title{{{"a", "b"}}, "p", "s", true};
  const rules::TitleRules rules = rules::TitleRulesFromSettings(title);
  EXPECT_EQ(rules.replacements, title.replacements);
  EXPECT_EQ(rules.prefix, "p");
  EXPECT_EQ(rules.suffix, "s");
  EXPECT_TRUE(rules.cutToLimit);
  EXPECT_TRUE(rules::TitleRulesFromSettings({}).IsDefault());
}

}  // namespace
}  // namespace marrowfin::pipeline
