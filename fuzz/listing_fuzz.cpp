// Reads arbitrary bytes as a listing page: the layout recognition and item rows of the listing
// scanner, and the page and item counts of the first page.
// Checked: an unrecognised page yields nothing; a recognised one has at least one item match and
// no more rows than item matches; every row has an offer id, and its name, price and (for the
// Taobao layouts) address come from the page as the layout defines; every count text is a piece
// of the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "collect/address.h"
#include "collect/listing_scanner.h"

namespace {

using namespace marrowfin;

constexpr std::string_view kTaobaoItemHost = "item.taobao.com";

void Check(bool condition) {
  if (!condition) std::abort();
}

bool OnPage(std::string_view page, std::string_view piece) {
  return piece.empty() || page.find(piece) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Compiling the patterns is the costly part; a scanner may be used for page after page.
  static collect::ListingScanner* scanner = new collect::ListingScanner;
  Check(scanner->ok());
  const std::string_view page(reinterpret_cast<const char*>(data), size);

  const collect::ListingScan scan = scanner->Scan(page, kTaobaoItemHost);
  if (!scan.recognised) {
    Check(scan.itemMatches == 0 && scan.priceMatches == 0 && scan.rows.empty());
  } else {
    Check(scan.itemMatches > 0 && scan.priceMatches >= 0);
    Check(scan.rows.size() <= static_cast<std::size_t>(scan.itemMatches));
  }
  for (const itemlist::ItemRow& row : scan.rows) {
    Check(!row.offerId.empty());
    Check(OnPage(page, row.name) && OnPage(page, row.price));
    if (scan.layout == collect::PageLayout::kOrdinary) {
      // The address is the link itself, the id a piece of it.
      Check(OnPage(page, row.address) && row.address.find(row.offerId) != std::string_view::npos);
    } else {
      Check(row.address == collect::TaobaoItemAddress(kTaobaoItemHost, row.offerId));
    }
  }

  Check(OnPage(page, collect::PageCountText(page)));
  Check(OnPage(page, collect::OfferCountText(page)));
  Check(OnPage(page, collect::SearchCountText(page)));
  return 0;
}
