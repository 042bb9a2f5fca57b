#pragma once
// The run's price and title rules applied to the record of one item, right after its fields
// were extracted: the title rules to the cleaned title, the price rule to the price column of
// a format that uses it. With the default rules nothing is read or changed beyond what the
// format itself needs.
//
// Thread safety: pure functions over values the calling worker owns.

#include "package/offer_record.h"
#include "package/package_format.h"
#include "pipeline/stages/offer_extract.h"
#include "rules/price_rule.h"
#include "rules/title_rules.h"

namespace marrowfin::pipeline {

/// The fields to extract for format under priceRule: the format's own, and the wholesale price
/// when the format uses the price rule and the rule starts from it.
package::ExtractedFields FieldsToExtract(const package::PackageFormat& format,
                                         const rules::PriceRule& priceRule);

/// What applying the rules to one record came upon, for the log.
struct RuleNotes {
  /// The title rules stopped: the title would have grown past kMaxRuledTitleBytes.
  bool titleOutgrew = false;
  /// The price rule gave a price at or below 0: the retail price was kept.
  bool priceNotPositive = false;
};

/// Applies the rules to record as extracted for format: a non-empty title goes through
/// titleRules (an empty one stays empty, so an item without a title never gets a record); when
/// the format uses the price rule and the rule is not the default, retailPrice becomes the rule's
/// price of its base (the retail or the wholesale price), unless that price is not above 0.
RuleNotes ApplyRecordRules(package::OfferRecord& record, const package::PackageFormat& format,
                           const rules::PriceRule& priceRule, const rules::TitleRules& titleRules);

}  // namespace marrowfin::pipeline
