#include "pipeline/stages/record_rules.h"

#include <utility>

namespace marrowfin::pipeline {

package::ExtractedFields FieldsToExtract(const package::PackageFormat& format,
                                         const rules::PriceRule& priceRule) {
  package::ExtractedFields fields = format.extractedFields;
  if (format.usesPriceRule && priceRule.base == rules::PriceBase::kWholesale)
    fields.wholesalePrice = true;
  return fields;
}

RuleNotes ApplyRecordRules(package::OfferRecord& record, const package::PackageFormat& format,
                           const rules::PriceRule& priceRule, const rules::TitleRules& titleRules) {
  RuleNotes notes;
  // A title that came out empty marks a failed item: no prefix may turn it into a record.
  if (!record.title.empty())
    record.title = rules::ApplyTitleRules(titleRules, record.title, &notes.titleOutgrew);
  if (format.usesPriceRule && !priceRule.IsDefault()) {
    const text::Text& base =
        priceRule.base == rules::PriceBase::kWholesale ? record.wholesalePrice : record.retailPrice;
    text::Text price = rules::ApplyPriceRule(priceRule, base);
    // A rule that takes more than a price is worth leaves the price as the offer gives it.
    if (rules::IsPositivePrice(price) || !rules::IsDecimalNumber(price))
      record.retailPrice = std::move(price);
    else
      notes.priceNotPositive = true;
  }
  return notes;
}

}  // namespace marrowfin::pipeline
