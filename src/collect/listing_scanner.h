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
#include <span>
#include <string_view>
#include <vector>

#include "itemlist/item_list.h"
#include "text/text.h"

namespace marrowfin::collect {

/// The four listing-page layouts, in the order they are tried.
enum class PageLayout { kOrdinary, kWangpu, kShopStreet, kNewTmall };
inline constexpr int kPageLayoutCount = 4;

/// Where the address of an item row comes from.
enum class AddressKind {
  kIdGroup,     ///< the id group's text as it stands (the item's own link)
  kTaobaoItem,  ///< the Taobao item address of the offer id
};

/// One page layout: its patterns, and which groups of an item match hold what. A new layout is
/// one more row of the table that PageLayouts gives.
struct LayoutPatterns {
  PageLayout layout;
  /// The program's own label, UTF-8.
  const char* label;
  /// The item pattern and the price pattern (its group 1 is the price), UTF-8 source text that is
  /// compiled as GBK.
  const char* item;
  const char* price;
  /// The group of the item pattern that holds the offer id (1-based).
  int idGroup;
  /// When idStart is not null, the offer id is the text of the id group between idStart and idEnd
  /// (UTF-8; TextBetween, so an empty idStart cuts before the first idEnd); else the whole group.
  const char* idStart;
  const char* idEnd;
  /// The group of the item pattern that holds the item's name (1-based).
  int nameGroup;
  AddressKind address;
};

/// Groups of an item pattern that a layout may name.
inline constexpr int kMaxLayoutGroups = 9;

/// The layouts of the marketplace's listing pages, in the order they are tried.
std::span<const LayoutPatterns> PageLayouts();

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
  /// Compiles the patterns of every layout of PageLayouts(); ok() tells whether that worked.
  ListingScanner();
  /// Compiles the patterns of layouts, tried in their order; the texts of the rows must outlive
  /// the scanner. ok() is false when a pattern does not compile or a row names a group outside
  /// 1..kMaxLayoutGroups.
  explicit ListingScanner(std::span<const LayoutPatterns> layouts);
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
