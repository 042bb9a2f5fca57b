/*
 * Checks ApplyPriceRule, which multiplies a decimal price text by a factor, adds an amount and
 * rounds the result as PriceRounding says. It runs against fixed tables, unreadable input and a
 * random comparison. Rule copies a table row's factor, amount and rounding into a PriceRule. The
 * last test builds an independent reference: each decimal becomes an __int128 plus a count of
 * decimals, is multiplied and added exactly, and is then rounded half away from zero, raised to
 * end in .9, or trimmed of trailing zeros. The results must match for 40000 seeded random inputs.
 */
#include "rules/price_rule.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace marrowfin::rules {
namespace {

// Every number is text, so spellings like "+8" or ".5" reach the parser exactly as written.
struct PriceCase {
  const char* base;
  const char* multiply;
  const char* add;
  PriceRounding rounding;
  const char* expected;
};

// Leaves rule.base at its default; only factor, amount and rounding vary between rows.
PriceRule Rule(const PriceCase& c) {
  PriceRule rule;
  rule.multiply = c.multiply;
  rule.add = c.add;
  rule.rounding = c.rounding;
  return rule;
}

TEST(PriceRuleTest, DecimalArithmeticAndRounding) {
  using enum PriceRounding;
  // Worked example: 19.9 × 1.1 is exactly 21.89. With kEndInNine, 12.95 gives 13.9 because 12.9 is
  // already below it.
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
      // Signs that differ: the sum has fewer significant digits than decimals.
      {"10", "-0", "0", kKeep, "0"},
      {"10", "-0.0", "0", kCents, "0.00"},
      {"10", "-00", "0", kEndInNine, "0.9"},
      {"10", "0", "-0.05", kKeep, "-0.05"},
      {"10", "0.001", "-0.01", kKeep, "0"},
      {"0.01", "1", "-0.011", kKeep, "-0.001"},
      {"1", "-1", "0.5", kWhole, "-1"},
      {"0.5", "1", "-1.4", kEndInNine, "-0.1"},
  };
  // The failure message names every input and the rounding, so the failing row can be found.
  for (const PriceCase& c : cases)
    EXPECT_EQ(ApplyPriceRule(Rule(c), c.base), c.expected)
        << c.base << " x " << c.multiply << " + " << c.add << " rounding "
        << PriceRoundingText(c.rounding);
}

TEST(PriceRuleTest, LeavesPricesItCannotReadOrNeedNotTouch) {
  using enum PriceRounding;
  // Even a 41-digit price comes back unchanged, while the 30-digit price in the previous test is
  // computed.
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
  for (const PriceCase& c : cases) EXPECT_EQ(ApplyPriceRule(Rule(c), c.base), c.expected) << c.base;
}

TEST(PriceRuleTest, DefaultsAndOptionTexts) {
  PriceRule rule;
  // IsDefault compares by value: "1.000" and "+0.0" still count as default, while a changed base,
  // rounding or amount does not.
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

  // Each rounding option text round-trips through FromText and Text; "0.5" is no option, so
  // nothing is returned.
  for (const char* text : {"keep", "0.01", "0.1", "1", ".9"})
    EXPECT_EQ(PriceRoundingText(*PriceRoundingFromText(text)), text);
  EXPECT_FALSE(PriceRoundingFromText("0.5"));
  EXPECT_EQ(PriceBaseFromText("wholesale"), PriceBase::kWholesale);
  EXPECT_EQ(PriceBaseText(*PriceBaseFromText("retail")), "retail");
  EXPECT_FALSE(PriceBaseFromText("cost"));

  // A sign and a leading point are accepted; spaces, commas, exponents, or a lone sign or point
  // are not.
  for (const char* good : {"1", "-0.5", "+2", "1.25", ".5"}) EXPECT_TRUE(IsDecimalNumber(good));
  for (const char* bad : {"", " 1", "1 ", "1,5", "1e2", "-", "."})
    EXPECT_FALSE(IsDecimalNumber(bad));
}

// An independent reference: every number as an integer scaled by a power of ten, exact in 128 bits
// for inputs of at most 9 digits.
struct Scaled {
  // The digits read as one integer, with scale counting how many follow the point: "12.5" is value
  // 125, scale 1.
  __int128 value = 0;
  int scale = 0;
};

// Returns 1 for any exponent of zero or less.
__int128 Power10(int exponent) {
  __int128 power = 1;
  while (exponent-- > 0) power *= 10;
  return power;
}

// Does no validation: any character other than '-', '.' or a digit is skipped, so "+8" reads as 8.
// That is enough for the texts RandomNumber produces.
Scaled ReadScaled(std::string_view text) {
  Scaled number;
  bool negative = false, point = false;
  for (const char c : text) {
    if (c == '-') negative = true;
    if (c == '.') point = true;
    if (c < '0' || c > '9') continue;
    number.value = number.value * 10 + (c - '0');
    if (point) ++number.scale;
  }
  if (negative) number.value = -number.value;
  return number;
}

// Callers always pass a scale at least as large as the number's own; 12.5 taken to scale 3 becomes
// 12500.
Scaled WithScale(Scaled number, int scale) {
  return {number.value * Power10(scale - number.scale), scale};
}

// Digits are prepended until at least scale + 1 are written, so a digit always precedes the point:
// value 5 at scale 2 gives "005", then "0.05". A result that is zero gets no minus sign.
std::string Written(Scaled number) {
  const bool negative = number.value < 0;
  __int128 magnitude = negative ? -number.value : number.value;
  std::string digits;
  for (int i = 0; i <= number.scale || magnitude != 0; ++i) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (number.scale > 0) digits.insert(digits.end() - number.scale, '.');
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (negative && !zero ? "-" : "") + digits;
}

// Half away from zero, to scale decimals.
Scaled RoundedHalfUp(Scaled number, int scale) {
  if (number.scale <= scale) return WithScale(number, scale);
  const __int128 unit = Power10(number.scale - scale);
  const bool negative = number.value < 0;
  const __int128 magnitude = negative ? -number.value : number.value;
  __int128 kept = magnitude / unit;
  // Rounds the magnitude, so halves go away from zero. For 1.005 at scale 2: magnitude 1005, unit
  // 10, kept 100, remainder 5, and 5 × 2 ≥ 10 raises it to 101, giving "1.01".
  if ((magnitude % unit) * 2 >= unit) ++kept;
  return {negative ? -kept : kept, scale};
}

// The least n + 0.9 at or above number, n an integer: n = ceil(number − 0.9).
Scaled UpToNine(Scaled number) {
  // At least one decimal is needed so that 0.9 can be subtracted exactly. For 12.95: value 1295,
  // unit 100, shifted 1295 − 90 = 1205, ceiling 12 plus one for the remainder, giving 139 at scale
  // 1, which is 13.9.
  number = WithScale(number, std::max(number.scale, 1));
  const __int128 unit = Power10(number.scale);
  const __int128 shifted = number.value - 9 * unit / 10;
  __int128 ceiling = shifted / unit;  // towards zero
  // Truncation already is the ceiling for a negative shifted value. For 0.5 − 1.4 = −0.9: shifted
  // −18 truncates to −1 and the remainder −8 adds nothing, so the result is −10 + 9 = "-0.1".
  if (shifted % unit > 0) ++ceiling;
  return {ceiling * 10 + 9, 1};
}

std::string Expected(std::string_view base, std::string_view factor, std::string_view amount,
                     PriceRounding rounding) {
  const Scaled b = ReadScaled(base), f = ReadScaled(factor), a = ReadScaled(amount);
  // A factor equal to 10^scale is exactly 1 ("1.00" is 100 at scale 2). With amount 0 and kKeep,
  // the base text is returned as given, as the "012.500" row expects.
  if (rounding == PriceRounding::kKeep && f.value == Power10(f.scale) && a.value == 0)
    return std::string(base);
  // The product carries b.scale + f.scale decimals, so the sum needs the larger of that and the
  // amount's decimals.
  const int scale = std::max(b.scale + f.scale, a.scale);
  const Scaled value = {
      WithScale({b.value * f.value, b.scale + f.scale}, scale).value + WithScale(a, scale).value,
      scale};
  switch (rounding) {
    case PriceRounding::kCents:
      return Written(RoundedHalfUp(value, 2));
    case PriceRounding::kTenths:
      return Written(RoundedHalfUp(value, 1));
    case PriceRounding::kWhole:
      return Written(RoundedHalfUp(value, 0));
    case PriceRounding::kEndInNine:
      return Written(UpToNine(value));
    case PriceRounding::kKeep:
      break;
  }
  // For kKeep, trailing zeros are dropped, but never below the base's decimals. Example: 12.5 ×
  // 1.1 is 13750 at scale 3; 13750 % 10 is 0, so significant becomes 2; 13750 % 100 is not 0, so
  // the loop stops and the result is "13.75".
  int significant = value.scale;
  while (significant > b.scale && value.value % Power10(value.scale - significant + 1) == 0)
    --significant;
  return Written(RoundedHalfUp(value, significant));
}

// A decimal text of at most 9 digits: zeros in their spellings, factors like 0.001, signs.
std::string RandomNumber(std::mt19937& random, bool sign) {
  // One round in ten picks a spelling of zero, one a small factor, and the rest build random
  // digits.
  const int kind = static_cast<int>(random() % 10);
  if (kind == 0) {
    static const char* const zeros[] = {"0", "-0", "-0.0", "-00", "0.000", "+0", ".0"};
    return zeros[random() % std::size(zeros)];
  }
  if (kind == 1) {
    static const char* const small[] = {"0.001", "-0.01", "0.05", "-0.05", "1", "-1", "0.999"};
    return small[random() % std::size(small)];
  }
  std::string text = sign && random() % 3 == 0 ? "-" : "";
  // Builds 1 to 9 digits, of which 0 up to all are decimals; when every digit is a decimal, the
  // text starts with the point, as in ".57".
  const int digits = 1 + static_cast<int>(random() % 9);
  const int decimals = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
  for (int i = 0; i < digits; ++i) {
    if (i == digits - decimals) text += '.';
    text += static_cast<char>('0' + static_cast<int>(random() % 10));
  }
  return text;
}

TEST(PriceRuleTest, AgreesWithExactIntegerArithmetic) {
  // A fixed seed makes any failing round reproducible.
  std::mt19937 random(20261217);
  for (int round = 0; round < 40000; ++round) {
    PriceRule rule;
    rule.multiply = RandomNumber(random, true);
    rule.add = RandomNumber(random, true);
    // Draws rounding values 0 to 4, one for each of the five roundings the earlier tables use.
    rule.rounding = static_cast<PriceRounding>(random() % 5);
    // The base may be negative only when the outer draw allows a sign and the inner one then picks
    // it, so negative bases are rarer than negative factors.
    const std::string base = RandomNumber(random, random() % 4 == 0);
    ASSERT_EQ(ApplyPriceRule(rule, base), Expected(base, rule.multiply, rule.add, rule.rounding))
        << base << " x " << rule.multiply << " + " << rule.add << " rounding "
        << PriceRoundingText(rule.rounding);
  }
}

}  // namespace
}  // namespace marrowfin::rules
