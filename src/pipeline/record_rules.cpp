#include "pipeline/record_rules.h"

namespace marrowfin::pipeline {

ExtractedFields FieldsToExtract(const PackageFormat& format, const PriceRule& priceRule) {
  ExtractedFields fields = format.extractedFields;
  if (format.usesPriceRule && priceRule.base == PriceBase::kWholesale) fields.wholesalePrice = true;
  return fields;
}

bool ApplyRecordRules(OfferRecord& record, const PackageFormat& format, const PriceRule& priceRule,
                      const TitleRules& titleRules) {
  bool outgrew = false;
  // A title that came out empty marks a failed item: no prefix may turn it into a record.
  if (!record.title.empty()) record.title = ApplyTitleRules(titleRules, record.title, &outgrew);
  if (format.usesPriceRule && !priceRule.IsDefault()) {
    const text::Text& base =
        priceRule.base == PriceBase::kWholesale ? record.wholesalePrice : record.retailPrice;
    record.retailPrice = ApplyPriceRule(priceRule, base);
  }
  return !outgrew;
}

}  // namespace marrowfin::pipeline
