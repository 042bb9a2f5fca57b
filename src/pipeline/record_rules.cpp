#include "pipeline/record_rules.h"

#include <utility>

namespace marrowfin::pipeline {

ExtractedFields FieldsToExtract(const PackageFormat& format, const PriceRule& priceRule) {
  ExtractedFields fields = format.extractedFields;
  if (format.usesPriceRule && priceRule.base == PriceBase::kWholesale) fields.wholesalePrice = true;
  return fields;
}

RuleNotes ApplyRecordRules(OfferRecord& record, const PackageFormat& format,
                           const PriceRule& priceRule, const TitleRules& titleRules) {
  RuleNotes notes;
  // A title that came out empty marks a failed item: no prefix may turn it into a record.
  if (!record.title.empty())
    record.title = ApplyTitleRules(titleRules, record.title, &notes.titleOutgrew);
  if (format.usesPriceRule && !priceRule.IsDefault()) {
    const text::Text& base =
        priceRule.base == PriceBase::kWholesale ? record.wholesalePrice : record.retailPrice;
    text::Text price = ApplyPriceRule(priceRule, base);
    // A rule that takes more than a price is worth leaves the price as the offer gives it.
    if (IsPositivePrice(price) || !IsDecimalNumber(price))
      record.retailPrice = std::move(price);
    else
      notes.priceNotPositive = true;
  }
  return notes;
}

}  // namespace marrowfin::pipeline
