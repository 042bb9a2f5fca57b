/*
 * Tests ApplyPriceRule, which multiplies a decimal price text by a factor, adds an amount and
 * rounds the result in one of five ways, all on exact decimals. The first test traces the
 * arithmetic, the second covers input the rule leaves as it came, and the third covers IsDefault,
 * the option texts and IsDecimalNumber. Each case is one PriceCase row, turned into a PriceRule by
 * Rule.
 */
#include "pipeline/price_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace marrowfin::pipeline {
namespace {

// One table row: the base price text, the factor and amount as text, the rounding, and the text
// ApplyPriceRule must return.
struct PriceCase {
  const char* base;
  const char* multiply;
  const char* add;
  PriceRounding rounding;
  const char* expected;
};

// Copies only factor, amount and rounding, so the rule's base stays at its PriceRule default in
// every case.
PriceRule Rule(const PriceCase& c) {
  PriceRule rule;
  rule.multiply = c.multiply;
  rule.add = c.add;
  rule.rounding = c.rounding;
  return rule;
}

// Half-up rounding on exact decimals: "1.005" to cents is "1.01" and "1.004" is "1.00"; kEndInNine
// rounds up to the next x.9 at or above the value, so 12.9 stays, 12.901 becomes 13.9 and 0
// becomes 0.9; kKeep keeps every digit with at least the base's decimals, so 12.50 × 2 gives
// "25.00" while 12.5 × 1.1 gives "13.75".
TEST(PriceRuleTest, DecimalArithmeticAndRounding) {
  using enum PriceRounding;
  const PriceCase cases[] = {
      // Each step, half up.
      {"10.00", "1.235", "0", kCents, "12.35"},  // 12.35 exactly: no binary drift
      {"1.005", "1", "0", kCents, "1.01"},
      {"1.004", "1", "0", kCents, "1.00"},
      {"19.9", "1.1", "0", kCents, "21.89"},
      {"12.34", "1", "0.01", kTenths, "12.4"},
      {"12.349", "1", "0", kTenths, "12.3"},
      {"12.5", "1", "0", kWhole, "13"},
      {"12.49", "1", "0", kWhole, "12"},
      {"0.5", "1", "0", kWhole, "1"},
      {"99.99", "1", "0.01", kWhole, "100"},
      // Up to the next .9.
      {"12.31", "1", "0", kEndInNine, "12.9"},
      {"12.95", "1", "0", kEndInNine, "13.9"},
      {"12.9", "1", "0", kEndInNine, "12.9"},
      {"12.90", "1", "0", kEndInNine, "12.9"},
      {"12.901", "1", "0", kEndInNine, "13.9"},
      {"13", "1", "0", kEndInNine, "13.9"},
      {"0", "1", "0", kEndInNine, "0.9"},
      {"0.95", "1", "0", kEndInNine, "1.9"},
      // Markups with every digit kept, at least the base's decimals.
      {"12.50", "2", "0", kKeep, "25.00"},
      {"12.5", "1.1", "0", kKeep, "13.75"},
      {"10", "1", "5", kKeep, "15"},
      {"10", "1", "-10.5", kKeep, "-0.5"},
      {"10", "1", "-10", kKeep, "0"},
      {"10.00", "1", "-10", kKeep, "0.00"},
      {"0.001", "3", "0", kKeep, "0.003"},
      // Very big and very small prices.
      {"99999999999999999999.99", "1", "0.01", kKeep, "100000000000000000000.00"},
      {"123456789012345678901234567890", "2", "0", kWhole, "246913578024691357802469135780"},
      {"0.0000000001", "1", "0", kCents, "0.00"},
      {"0.0000000001", "1", "0", kEndInNine, "0.9"},
      // Spellings of the number.
      {"+8", "1", "1", kKeep, "9"},
      {".5", "2", "0", kKeep, "1.0"},
      {"5.", "2", "0", kKeep, "10"},
      {"007.10", "1", "0", kCents, "7.10"},
  };
  // The failure message spells out the rule and names the rounding by its option text, so a
  // failing row can be found in the table.
  for (const PriceCase& c : cases)
    EXPECT_EQ(ApplyPriceRule(Rule(c), c.base), c.expected)
        << c.base << " x " << c.multiply << " + " << c.add << " rounding "
        << PriceRoundingText(c.rounding);
}

// Bases that are not plain decimals come back byte for byte: comma, exponent, hex, a double sign,
// two points, and a 41-digit number. A rule of factor 1 and amount 0 with kKeep also returns the
// text untouched, leading zeros and leading space included.
TEST(PriceRuleTest, LeavesPricesItCannotReadOrNeedNotTouch) {
  using enum PriceRounding;
  const PriceCase cases[] = {
      {"", "1.5", "1", kCents, ""},
      {"abc", "1.5", "1", kCents, "abc"},
      {"12,50", "2", "0", kCents, "12,50"},
      {"1e3", "2", "0", kCents, "1e3"},
      {"--1", "2", "0", kCents, "--1"},
      {"1.2.3", "2", "0", kCents, "1.2.3"},
      {"0x10", "2", "0", kCents, "0x10"},
      {"12345678901234567890123456789012345678901", "2", "0", kCents,
       "12345678901234567890123456789012345678901"},
      // Factor 1, amount 0, "不变": the text as it comes, in every spelling of 1 and 0.
      {"012.500", "1", "0", kKeep, "012.500"},
      {" 12.5", "1.00", "-0", kKeep, " 12.5"},
      // A factor or amount that is not a number leaves the price alone.
      {"12.5", "x", "0", kCents, "12.5"},
      {"12.5", "1", "", kCents, "12.5"},
  };
  // The message carries only the base, which identifies each row here.
  for (const PriceCase& c : cases) EXPECT_EQ(ApplyPriceRule(Rule(c), c.base), c.expected) << c.base;
}

// IsDefault reads 1 and 0 as numbers, so "1.000" and "+0.0" still count as default, but a
// wholesale base, cents rounding or a nonzero amount does not.
TEST(PriceRuleTest, DefaultsAndOptionTexts) {
  PriceRule rule;
  EXPECT_TRUE(rule.IsDefault());
  rule.multiply = "1.000";
  rule.add = "+0.0";
  EXPECT_TRUE(rule.IsDefault());
  rule.base = PriceBase::kWholesale;
  EXPECT_FALSE(rule.IsDefault());
  rule = PriceRule{};
  rule.rounding = PriceRounding::kCents;
  EXPECT_FALSE(rule.IsDefault());
  rule = PriceRule{};
  rule.add = "0.01";
  EXPECT_FALSE(rule.IsDefault());

  // Each of the five rounding option texts must survive text to enum to text unchanged; "0.5" is
  // not one of them.
  for (const char* text : {"keep", "0.01", "0.1", "1", ".9"})
    EXPECT_EQ(PriceRoundingText(*PriceRoundingFromText(text)), text);
  EXPECT_FALSE(PriceRoundingFromText("0.5"));
  EXPECT_EQ(PriceBaseFromText("wholesale"), PriceBase::kWholesale);
  EXPECT_EQ(PriceBaseText(*PriceBaseFromText("retail")), "retail");
  EXPECT_FALSE(PriceBaseFromText("cost"));

  // IsDecimalNumber accepts an optional sign and a leading point, and rejects spaces, commas,
  // exponents, and a lone sign or point.
  for (const char* good : {"1", "-0.5", "+2", "1.25", ".5"}) EXPECT_TRUE(IsDecimalNumber(good));
  for (const char* bad : {"", " 1", "1 ", "1,5", "1e2", "-", "."})
    EXPECT_FALSE(IsDecimalNumber(bad));
}

}  // namespace
}  // namespace marrowfin::pipeline
