#pragma once
// Reading a listing page: the four page layouts, recognised by trying their item patterns in a
// fixed order, and the item rows of the first layout whose item pattern matches.
//
// The patterns are matched byte by byte over the GBK page text, ignoring letter case, with "."
// matching every byte (line breaks included) and lazy quantifiers, as PCRE2 runs them (JIT when
// the platform has it).
//
// Thread safety: a ListingScanner holds its compiled patterns and match buffers and belongs to
// one thread at a time; give each reader its own.

#include <memory>
#include <string_view>
#include <vector>

#include "itemlist/item_list.h"
#include "text/text.h"

namespace marrowfin::collect {

/// The four listing-page layouts, in the order they are tried.
enum class PageLayout { kOrdinary, kWangpu, kShopStreet, kNewTmall };
inline constexpr int kPageLayoutCount = 4;

/// The program's own label of a layout ("普通", "旺铺", "店铺街", "新天猫"), GBK.
text::Text PageLayoutLabel(PageLayout layout);

/// What one listing page yields.
struct ListingScan {
  /// False when no layout's item pattern matched (the page yields no rows).
  bool recognised = false;
  PageLayout layout = PageLayout::kOrdinary;
  /// Number of matches of the layout's item and price patterns.
  int itemMatches = 0;
  int priceMatches = 0;
  /// One row per item match whose offer id is not empty, in page order; the price is that of
  /// the price match at the same position (empty when there are fewer price matches).
  std::vector<itemlist::ItemRow> rows;
};

class ListingScanner {
 public:
  /// Compiles the patterns of every layout; ok() tells whether that worked.
  ListingScanner();
  ~ListingScanner();
  ListingScanner(const ListingScanner&) = delete;
  ListingScanner& operator=(const ListingScanner&) = delete;

  /// False when a pattern could not be compiled (Scan then recognises nothing).
  bool ok() const;
  /// Recognises the layout of pageText and reads its rows; addresses of Taobao items are built
  /// on taobaoItemHost. An empty or unrecognised page gives recognised == false and no rows.
  ListingScan Scan(std::string_view pageText, std::string_view taobaoItemHost);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace marrowfin::collect
