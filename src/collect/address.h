#pragma once
// What a typed address means to listing collection: the collect modes, the classification of a
// listing address, the counts read from a first listing page, and the address of each listing
// page the readers fetch.
//
// Thread safety: every function is pure and may run on any thread.

#include <string_view>

#include "text/text.h"

namespace marrowfin::collect {

/// The navigation bar's choice: "单品", "列表", "店铺", or none chosen yet.
enum class CollectMode { kNone, kItem, kList, kShop };

/// The mode named by the GBK text "单品", "列表" or "店铺"; kNone for any other text.
CollectMode CollectModeFromText(std::string_view gbk);
/// The GBK text of a mode; empty for kNone.
text::Text CollectModeText(CollectMode mode);

/// How a listing address chooses its pages (list mode only).
enum ListKind : int {
  kNoListKind = 0,
  kScidList = 1,      ///< listing chosen by "scid"
  kCategoryList = 2,  ///< listing chosen by category id
  kPagedAddress = 3,  ///< the address itself is paged with "&pageNum="
};

struct ListAddress {
  int listKind = kNoListKind;
  text::Text listKey;
};

/// The address without the blanks that typing or pasting leaves around it: spaces, full-width
/// spaces, tabs, carriage returns and line feeds at either end.
text::Text TrimAddress(std::string_view address);
/// The address as the host cuts read it: a leading "https://" (any letter case) becomes
/// "http://", so that links pasted from a browser are understood; other addresses unchanged.
text::Text HttpForm(std::string_view address);
/// The host of an address: the trimmed text between "http://" and the next "/" of its HttpForm;
/// empty when there is none.
text::Text HostOf(std::string_view address);
/// Classifies a listing address: the tests for "scid=", "catId=", "category-" and
/// "offerlist_"/"keywords=" run in this order and each that matches overwrites the earlier
/// result, key included; kind 0 and an empty key when none matches.
ListAddress ClassifyListAddress(std::string_view address);
/// The page-count text of a listing page (not trimmed); empty when the page shows none.
text::Text PageCountText(std::string_view page);
/// The item count of a shop or category listing page (trimmed); empty when absent.
text::Text OfferCountText(std::string_view page);
/// The item count of a search result page (trimmed); empty when absent.
text::Text SearchCountText(std::string_view page);

/// The taobao item address of an id on taobaoItemHost.
text::Text TaobaoItemAddress(std::string_view taobaoItemHost, std::string_view id);

/// What the readers need to build the address of a listing page.
struct ListingTarget {
  CollectMode mode = CollectMode::kNone;
  text::Text host;
  int listKind = kNoListKind;
  text::Text listKey;
};

/// The address of page pageNumber (1-based) of the listing; empty for a mode other than shop and
/// list, or a list of kind 0.
text::Text ListingPageAddress(const ListingTarget& target, int pageNumber);

}  // namespace marrowfin::collect
