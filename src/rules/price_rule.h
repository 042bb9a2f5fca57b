#pragma once
// The price rule of the Taobao Assistant package: which price of the offer the record starts
// from, and how it is marked up and rounded.
//
// The arithmetic is decimal, on the digits of the texts themselves, so "19.90" × 1.1 is 21.89
// and never 21.890000000000001. With the default rule the price is not touched at all.
//
// Thread safety: values and pure functions.

#include <optional>
#include <string_view>

#include "settings/rule_settings.h"
#include "text/text.h"

namespace marrowfin::rules {

/// The price a rule starts from.
enum class PriceBase {
  kRetail,     ///< "建议零售价": retailPrice, what the record carries without a rule
  kWholesale,  ///< "批发价": the price of the offer's first price range
};

/// How the marked-up price is rounded.
enum class PriceRounding {
  kKeep,       ///< "不变": every digit the arithmetic gives
  kCents,      ///< "0.01", half up
  kTenths,     ///< "0.1", half up
  kWhole,      ///< "1", half up, no decimals
  kEndInNine,  ///< ".9": up to the next value ending in .9 (12.31 → 12.9, 12.95 → 13.9)
};

struct PriceRule {
  PriceBase base = PriceBase::kRetail;
  /// A decimal number ("1.35"); the price is multiplied by it.
  text::Text multiply = "1";
  /// A decimal number, may be negative ("-0.5"); added after the multiplication.
  text::Text add = "0";
  PriceRounding rounding = PriceRounding::kKeep;

  /// True for the rule that leaves the retail price as it comes.
  bool IsDefault() const;
  bool operator==(const PriceRule&) const = default;
};

/// The record's price under rule from basePrice (the text of the base the rule names): the base
/// untouched when the rule only passes it on (factor 1, amount 0, "不变") or when it is empty or
/// not a plain decimal number; otherwise base × multiply + add, rounded as the rule says and
/// written with the rounding's decimals ("不变": at least the base's own decimals, no digit lost).
text::Text ApplyPriceRule(const PriceRule& rule, std::string_view basePrice);

/// True when text is a plain decimal number as a rule's factor or amount must be: an optional
/// sign, digits with at most one ".", nothing else (at most 40 digits).
bool IsDecimalNumber(std::string_view text);

/// The largest factor a rule may have; a factor must also be above 0.
inline constexpr std::string_view kMaxPriceFactor = "100";
/// The largest amount a rule may add or take away.
inline constexpr std::string_view kMaxPriceAmount = "10000";

/// True when text is a factor a rule may have: a decimal number above 0 and at most
/// kMaxPriceFactor (a negative or huge factor turns every price of a package into nonsense).
bool IsPriceFactor(std::string_view text);
/// True when text is an amount a rule may add: a decimal number from -kMaxPriceAmount to
/// kMaxPriceAmount.
bool IsPriceAmount(std::string_view text);
/// True when price is a decimal number above 0 (a price a package may carry).
bool IsPositivePrice(std::string_view price);

/// The rounding of its option text ("keep", "0.01", "0.1", "1", ".9"); nothing for other texts.
std::optional<PriceRounding> PriceRoundingFromText(std::string_view text);
/// The option text of a rounding ("keep", "0.01", "0.1", "1", ".9").
std::string_view PriceRoundingText(PriceRounding rounding);
/// The base of its option text ("retail", "wholesale"); nothing for other texts.
std::optional<PriceBase> PriceBaseFromText(std::string_view text);
/// The option text of a base ("retail", "wholesale").
std::string_view PriceBaseText(PriceBase base);

/// The rule of its stored texts; nothing when one of them is not valid: a base or rounding that
/// is not an option text, a factor or amount that is not a decimal number in its range.
std::optional<PriceRule> PriceRuleFromSettings(const settings::PriceSettings& stored);

}  // namespace marrowfin::rules
