#include "pipeline/record_rules.h"

namespace marrowfin::pipeline {

ExtractedFields FieldsToExtract(const PackageFormat& format, const PriceRule& priceRule) {
  ExtractedFields fields = format.extractedFields;
  if (format.usesPriceRule && priceRule.base == PriceBase::kWholesale) fields.wholesalePrice = true;
  return fields;
}

void ApplyRecordRules(OfferRecord& record, const PackageFormat& format, const PriceRule& priceRule,
                      const TitleRules& titleRules) {
  // A title that came out empty marks a failed item: no prefix may turn it into a record.
  if (!record.title.empty()) record.title = ApplyTitleRules(titleRules, record.title);
  if (!format.usesPriceRule || priceRule.IsDefault()) return;
  const text::Text& base =
      priceRule.base == PriceBase::kWholesale ? record.wholesalePrice : record.retailPrice;
  record.retailPrice = ApplyPriceRule(priceRule, base);
}

}  // namespace marrowfin::pipeline
