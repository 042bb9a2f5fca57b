#pragma once
// Reading an item's fields out of its loaded offer.get answer.
//
// Thread safety: pure functions over a document the calling worker owns.

#include <string_view>

#include "package/offer_record.h"
#include "text/text.h"

namespace marrowfin::api {
class XmlDocument;
}

namespace marrowfin::pipeline {

/// Where every element of the offer lies in the answer.
inline constexpr std::string_view kOfferBasePath = "rsp/Responses/Response/Result/result/toReturn/";

/// The minimum quantity of a price range: the text before the first "-", or when that is empty
/// the text after the last "≥"; empty when neither gives anything.
text::Text PriceRangeMinimum(std::string_view range);

/// The record form of the gathered ranges ("q,,p;" each): ",," becomes ":", ";" becomes "`",
/// and the whole is put between two double quotes.
text::Text PriceRangeRecordText(std::string_view gatheredRanges);

/// The item's title, amount and productUnitWeight and the groups of fields asks for. Missing
/// elements read as empty texts. For the Business Assistant fields the walked repeated elements
/// (features, price ranges, SKUs, SKU pictures) are removed from the document; imageList and
/// details are left alone.
package::OfferRecord ExtractOffer(api::XmlDocument& document,
                                  const package::ExtractedFields& fields);

}  // namespace marrowfin::pipeline
