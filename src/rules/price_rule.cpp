/*
 * Price-rule arithmetic on price texts done exactly in decimal, never in floating point: a text is
 * parsed into a Decimal (sign, digit string, scale), multiplied by the rule's factor, the amount
 * is added, and the result is rounded as the rule says and printed back. A base price that does
 * not parse, or has more than kMaxDigits digits, comes back unchanged. Settings texts are checked
 * here too (factor within 0..kMaxPriceFactor and not zero, amount within ±kMaxPriceAmount), and
 * roundings and bases are converted to and from the names under which they are stored.
 */
#include "rules/price_rule.h"

#include <algorithm>
#include <array>
#include <string>

namespace marrowfin::rules {
namespace {

using text::Text;

// Longer numbers are not prices: they are left as they are.
constexpr std::size_t kMaxDigits = 40;

// A decimal number: its digits (most significant first, without the point) and how many of
// them follow the point. There are always at least scale digits.
struct Decimal {
  // Can be set on a zero value ("-0"); ToText drops the minus for zero.
  bool negative = false;
  std::string digits = "0";
  std::size_t scale = 0;
};

// "007" gives "7"; "000" gives "0".
std::string WithoutLeadingZeros(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Blank spaces are trimmed at both ends, and one sign and one point are accepted: ".5" gives
// digits "5" with scale 1, and "1." gives "1" with scale 0.
std::optional<Decimal> ParseDecimal(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  Decimal number;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string digits;
  bool point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits += c;
      if (point) ++number.scale;
    } else {
      // A second point or any other character rejects the whole text.
      return std::nullopt;
    }
  }
  // "", "-" and "." have no digits and are rejected.
  if (digits.empty() || digits.size() > kMaxDigits) return std::nullopt;
  number.digits = digits;
  return number;
}

// Appends zeros until scale digits follow the point.
Decimal WithScale(Decimal number, std::size_t scale) {
  // Only ever appends digits; a smaller scale leaves the number as it is.
  if (scale > number.scale) {
    number.digits.append(scale - number.scale, '0');
    number.scale = scale;
  }
  return number;
}

int CompareMagnitudes(const std::string& a, const std::string& b) {
  // Leading zeros are ignored, so "0012" equals "12"; Add aligns scales before it calls this.
  const std::string x = WithoutLeadingZeros(a), y = WithoutLeadingZeros(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

std::string AddMagnitudes(const std::string& a, const std::string& b) {
  std::string sum;
  int carry = 0;
  // The loop runs on while a carry remains: "999" + "1" gives "1000".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
    int digit = carry;
    if (i < a.size()) digit += a[a.size() - 1 - i] - '0';
    if (i < b.size()) digit += b[b.size() - 1 - i] - '0';
    sum += static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  std::reverse(sum.begin(), sum.end());
  return sum;
}

// a − b for a ≥ b, with as many digits as the longer of the two (leading zeros kept, so that the
// digits after the point are all still there).
std::string SubtractMagnitudes(const std::string& a, const std::string& b) {
  std::string difference;
  int borrow = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    int digit = -borrow;
    if (i < a.size()) digit += a[a.size() - 1 - i] - '0';
    if (i < b.size()) digit -= b[b.size() - 1 - i] - '0';
    borrow = digit < 0 ? 1 : 0;
    // Adding 10 back on a borrow keeps each digit within 0..9.
    difference += static_cast<char>('0' + digit + 10 * borrow);
  }
  std::reverse(difference.begin(), difference.end());
  return difference;
}

Decimal Add(Decimal a, Decimal b) {
  // Aligning scales lines up the digit strings: 1.5 + 0.25 becomes 1.50 + 0.25, giving 1.75.
  const std::size_t scale = std::max(a.scale, b.scale);
  a = WithScale(a, scale);
  b = WithScale(b, scale);
  Decimal sum;
  sum.scale = scale;
  if (a.negative == b.negative) {
    sum.negative = a.negative;
    sum.digits = AddMagnitudes(a.digits, b.digits);
  } else if (CompareMagnitudes(a.digits, b.digits) >= 0) {
    sum.negative = a.negative;
    sum.digits = SubtractMagnitudes(a.digits, b.digits);
  } else {
    sum.negative = b.negative;
    sum.digits = SubtractMagnitudes(b.digits, a.digits);
  }
  return sum;
}

Decimal Multiply(const Decimal& a, const Decimal& b) {
  // The product has as many digits as both factors together and the sum of their scales: 1.5 × 1.1
  // gives "15" × "11" = "0165" with scale 2, which is 1.65.
  std::string product(a.digits.size() + b.digits.size(), '0');
  for (std::size_t i = a.digits.size(); i-- > 0;) {
    int carry = 0;
    for (std::size_t j = b.digits.size(); j-- > 0;) {
      const std::size_t at = i + j + 1;
      const int digit = (product[at] - '0') + (a.digits[i] - '0') * (b.digits[j] - '0') + carry;
      product[at] = static_cast<char>('0' + digit % 10);
      carry = digit / 10;
    }
    // product[i] is still '0' at this point and the carry is at most 9, so the result stays a
    // single digit.
    product[i] = static_cast<char>(product[i] + carry);
  }
  return {a.negative != b.negative, product, a.scale + b.scale};
}

bool IsZero(const Decimal& number) {
  return number.digits.find_first_not_of('0') == std::string::npos;
}

// -1, 0 or 1 as a is below, equal to or above b.
int Compare(const Decimal& a, Decimal b) {
  // Compares by adding a and −b; a zero difference counts as equal whatever its sign.
  b.negative = !b.negative;
  const Decimal difference = Add(a, b);
  if (IsZero(difference)) return 0;
  return difference.negative ? -1 : 1;
}

// True when text is a decimal number from low to high (both included).
bool Within(std::string_view text, const Decimal& low, const Decimal& high) {
  // IsDecimalNumber turns down the surrounding spaces that ParseDecimal would otherwise trim.
  const std::optional<Decimal> number = IsDecimalNumber(text) ? ParseDecimal(text) : std::nullopt;
  return number && Compare(*number, low) >= 0 && Compare(*number, high) <= 0;
}

// Half up (away from zero) to scale decimals.
Decimal RoundHalfUp(Decimal number, std::size_t scale) {
  if (number.scale <= scale) return WithScale(number, scale);
  const std::size_t dropped = number.scale - scale;
  // Only the first dropped digit decides: 2.345 to 2 decimals gives "234" + 1, which is 2.35.
  // Rounding works on the magnitude, so negative values round away from zero.
  const bool up = number.digits[number.digits.size() - dropped] >= '5';
  number.digits.resize(number.digits.size() - dropped);
  // When every digit is dropped, 0.5 to 0 decimals becomes "0" + 1, which is 1.
  if (number.digits.empty()) number.digits = "0";
  if (up) number.digits = AddMagnitudes(number.digits, "1");
  number.scale = scale;
  return number;
}

// The integer part towards zero, and whether a non-zero fraction was dropped.
Decimal Truncate(Decimal number, bool& hadFraction) {
  // "12.30" keeps 12 with hadFraction false; "12.31" keeps 12 with hadFraction true.
  const std::string fraction = number.digits.substr(number.digits.size() - number.scale);
  hadFraction = fraction.find_first_not_of('0') != std::string::npos;
  number.digits.resize(number.digits.size() - number.scale);
  if (number.digits.empty()) number.digits = "0";
  number.scale = 0;
  return number;
}

// The smallest value at or above number whose fraction is .9: ceil(number − 0.9) + 0.9.
Decimal UpToNine(const Decimal& number) {
  const Decimal nineTenths{false, "9", 1};
  // 12.34 shifts to 11.44, truncates to 11 with a fraction and is raised to 12, then 12.9; 12.9
  // itself shifts to 12.0 and stays at 12.9. A negative shifted value is not raised, since
  // truncating toward zero already lands on its ceiling: 0.5 gives 0.9.
  Decimal shifted = Add(number, Decimal{true, "9", 1});
  bool hadFraction = false;
  Decimal ceiling = Truncate(shifted, hadFraction);
  if (hadFraction && !shifted.negative) ceiling = Add(ceiling, Decimal{false, "1", 0});
  return Add(ceiling, nineTenths);
}

// The number of decimals the value needs: its scale without trailing zeros of the fraction.
std::size_t SignificantScale(const Decimal& number) {
  std::size_t scale = number.scale;
  // 1.2500 needs 2 decimals.
  while (scale > 0 && number.digits[number.digits.size() - 1 - (number.scale - scale)] == '0')
    --scale;
  return scale;
}

Text ToText(const Decimal& number) {
  const std::string whole =
      WithoutLeadingZeros(number.digits.substr(0, number.digits.size() - number.scale));
  // Digits "0165" with scale 2 print as "1.65"; the fraction is printed in full, trailing zeros
  // included.
  Text out = number.negative && !IsZero(number) ? "-" : "";
  out += whole;
  if (number.scale > 0) out += "." + number.digits.substr(number.digits.size() - number.scale);
  return out;
}

// True when factor and amount are 1 and 0 (in any spelling, "1.00" or "-0" included).
bool LeavesValue(const Decimal& factor, const Decimal& amount) {
  // "1.00" rounds to its significant scale 0 and prints "1"; "-1" is excluded by the sign check.
  return !factor.negative && ToText(RoundHalfUp(factor, SignificantScale(factor))) == "1" &&
         IsZero(amount);
}

Decimal Rounded(const Decimal& value, PriceRounding rounding, std::size_t baseScale) {
  switch (rounding) {
    case PriceRounding::kCents:
      return RoundHalfUp(value, 2);
    case PriceRounding::kTenths:
      return RoundHalfUp(value, 1);
    case PriceRounding::kWhole:
      return RoundHalfUp(value, 0);
    case PriceRounding::kEndInNine:
      return UpToNine(value);
    case PriceRounding::kKeep:
      break;
  }
  // Every digit of the exact value, and at least as many decimals as the base showed.
  const std::size_t scale = std::max(baseScale, SignificantScale(value));
  return RoundHalfUp(value, scale);
}

struct NamedRounding {
  PriceRounding rounding;
  std::string_view text;
};
// These texts are how the rounding is stored; PriceRoundingText falls back to "keep".
constexpr std::array<NamedRounding, 5> kRoundings = {{
    {PriceRounding::kKeep, "keep"},
    {PriceRounding::kCents, "0.01"},
    {PriceRounding::kTenths, "0.1"},
    {PriceRounding::kWhole, "1"},
    {PriceRounding::kEndInNine, ".9"},
}};

}  // namespace

bool PriceRule::IsDefault() const {
  // A factor or amount that does not parse makes the rule count as not the default.
  const std::optional<Decimal> factor = ParseDecimal(multiply);
  const std::optional<Decimal> amount = ParseDecimal(add);
  return base == PriceBase::kRetail && rounding == PriceRounding::kKeep && factor && amount &&
         LeavesValue(*factor, *amount);
}

Text ApplyPriceRule(const PriceRule& rule, std::string_view basePrice) {
  const std::optional<Decimal> base = ParseDecimal(basePrice);
  const std::optional<Decimal> factor = ParseDecimal(rule.multiply);
  const std::optional<Decimal> amount = ParseDecimal(rule.add);
  if (!base || !factor || !amount) return Text(basePrice);
  // With an identity rule and no rounding, the base text is returned exactly as given, spaces and
  // trailing zeros included.
  if (rule.rounding == PriceRounding::kKeep && LeavesValue(*factor, *amount))
    return Text(basePrice);
  // The base is multiplied first and the amount added after: with kWhole, 10 × 1.2 + 3 gives 15.0
  // and then 15.
  const Decimal value = Add(Multiply(*base, *factor), *amount);
  return ToText(Rounded(value, rule.rounding, base->scale));
}

bool IsDecimalNumber(std::string_view text) {
  return !text.empty() && text.front() != ' ' && text.back() != ' ' &&
         ParseDecimal(text).has_value();
}

bool IsPriceFactor(std::string_view text) {
  const Decimal zero;
  // The second ParseDecimal(text) runs only after Within has parsed the text, so it always has a
  // value.
  return Within(text, zero, *ParseDecimal(kMaxPriceFactor)) && !IsZero(*ParseDecimal(text));
}

bool IsPriceAmount(std::string_view text) {
  Decimal low = *ParseDecimal(kMaxPriceAmount);
  low.negative = true;
  return Within(text, low, *ParseDecimal(kMaxPriceAmount));
}

bool IsPositivePrice(std::string_view price) {
  const std::optional<Decimal> number = ParseDecimal(price);
  // "0.00", "-0" and text that does not parse are not positive.
  return number && !number->negative && !IsZero(*number);
}

std::optional<PriceRounding> PriceRoundingFromText(std::string_view text) {
  for (const NamedRounding& named : kRoundings)
    if (named.text == text) return named.rounding;
  return std::nullopt;
}

std::string_view PriceRoundingText(PriceRounding rounding) {
  for (const NamedRounding& named : kRoundings)
    if (named.rounding == rounding) return named.text;
  return "keep";
}

std::optional<PriceBase> PriceBaseFromText(std::string_view text) {
  if (text == "retail") return PriceBase::kRetail;
  if (text == "wholesale") return PriceBase::kWholesale;
  return std::nullopt;
}

std::string_view PriceBaseText(PriceBase base) {
  return base == PriceBase::kWholesale ? "wholesale" : "retail";
}

// Gives no rule when any of the four stored texts is invalid; multiply and add are kept as the
// stored texts.
std::optional<PriceRule> PriceRuleFromSettings(const settings::PriceSettings& stored) {
  const std::optional<PriceBase> base = PriceBaseFromText(stored.base);
  const std::optional<PriceRounding> rounding = PriceRoundingFromText(stored.round);
  if (!base || !rounding || !IsPriceFactor(stored.multiply) || !IsPriceAmount(stored.add))
    return std::nullopt;
  return PriceRule{*base, stored.multiply, stored.add, *rounding};
}

}  // namespace marrowfin::rules
