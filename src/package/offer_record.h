#pragma once
// OfferRecord: the values of one item as read from its offer.get answer and prepared for the
// package record. Every field is GBK text; a worker starts each item with a fresh record.
//
// Thread safety: a value owned by one worker.

#include "text/text.h"

namespace marrowfin::package {

struct OfferRecord {
  text::Text offerId;  // the id the request was made for
  text::Text title;    // cleaned subject, after the run's title rules
  text::Text amount;
  text::Text productUnitWeight;
  // Taobao Assistant package only: its price column, the retail price or what the run's price
  // rule made of its base.
  text::Text retailPrice;
  text::Text wholesalePrice;  // the first price range's price, read when the price rule needs it
  text::Text description;     // cleaned details, picture addresses rewritten
  text::Text pictureField;    // main picture entries

  // Business Assistant package only. The structured values carry doubled inner quotes.
  text::Text featureMap;
  text::Text priceRangeText;  // the record form: quoted, ":" and "`" separated
  text::Text skuList;
  text::Text skuPictureMap;
  text::Text amountOnSale;
  text::Text postCategryId;
  text::Text sendGoodsId;
  text::Text freightTemplateId;
  text::Text termOfferProcess;

  bool operator==(const OfferRecord&) const = default;
};

/// The groups of fields extraction fills besides title, amount and productUnitWeight (a package
/// format says which it needs).
struct ExtractedFields {
  /// retailPrice.
  bool retailPrice = false;
  /// wholesalePrice: the first price range's price, read without removing anything.
  bool wholesalePrice = false;
  /// featureMap, priceRangeText, skuList, skuPictureMap, amountOnSale, postCategryId,
  /// sendGoodsId, freightTemplateId and termOfferProcess.
  bool businessAssistant = false;
};

}  // namespace marrowfin::package
