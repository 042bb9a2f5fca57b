// The documents the marketplace serves for the catalog: listing and item pages (GBK) and the
// open API's answers.

#include <algorithm>

#include "api/endpoints.h"
#include "market/catalog.h"
#include "market/catalog_internal.h"
#include "text/gbk.h"

namespace marrowfin::market {
namespace {

// Builds the row address that every non-ordinary listing layout gives its entries; the host comes
// from a default-constructed api::EndpointConfig, so it follows that struct's default.
std::string TaobaoItemAddress(std::string_view id) {
  return "http://" + api::EndpointConfig{}.taobaoItemHost + "/item.htm?id=" + std::string(id);
}

// The head declares charset gbk because every page built on it is assembled in UTF-8 and converted
// as a whole with text::Utf8ToGbk; spaceInTitleTag writes the "<title >" form that
// Offer::titleWithSpace asks for.
std::string PageHead(std::string_view title, bool spaceInTitleTag = false) {
  return "<!DOCTYPE html>\n<html>\n<head>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\n" +
         std::string(spaceInTitleTag ? "<title >" : "<title>") + std::string(title) +
         "</title>\n</head>\n<body>\n";
}

constexpr const char* kPageTail = "</body>\n</html>\n";

// Inserts text verbatim, with no escaping, so callers pass texts already in their served form (the
// subject, the details). The reserve counts the name twice plus the five bytes of "<", ">", "</"
// and ">": Element("a", "x") gives "<a>x</a>", eight bytes.
std::string Element(std::string_view name, std::string_view text) {
  std::string out;
  out.reserve(name.size() * 2 + text.size() + 5);
  out += '<';
  out += name;
  out += '>';
  out += text;
  out += "</";
  out += name;
  out += '>';
  return out;
}

// fid and value are always written; every other field is left out when empty. Each child is
// written by recursion inside its own "children" element, after the parent's fields.
std::string SkuElement(const Sku& sku) {
  std::string out = Element("fid", sku.fid) + Element("value", sku.value);
  if (!sku.specId.empty()) out += Element("specId", sku.specId);
  if (!sku.price.empty()) out += Element("price", sku.price);
  if (!sku.retailPrice.empty()) out += Element("retailPrice", sku.retailPrice);
  if (!sku.canBookCount.empty()) out += Element("canBookCount", sku.canBookCount);
  if (!sku.saleCount.empty()) out += Element("saleCount", sku.saleCount);
  for (const Sku& child : sku.children) out += Element("children", SkuElement(child));
  return out;
}

// The declaration is pure ASCII, so it stays the same when the whole answer is converted to GBK
// afterwards.
std::string Wrap(std::string_view encoding, std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n" + std::string(body);
}

}  // namespace

std::vector<ListingEntry> Catalog::ListingEntries(const Listing& listing, int page) const {
  std::vector<ListingEntry> entries;
  // A page outside 1..totalPages, including any page of a listing whose totalPages is 0, yields no
  // entries.
  if (page < 1 || page > listing.totalPages) return entries;
  // Example with pageSize 12, page 3 and 30 offers: first is 24 and last is min(30, 36) = 30, so
  // the page holds offers 24..29.
  const std::size_t first =
      static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(m_options.pageSize);
  const std::size_t last =
      std::min(listing.offers.size(), first + static_cast<std::size_t>(m_options.pageSize));
  for (std::size_t k = first; k < last; ++k) {
    const Offer& offer = m_offers[static_cast<std::size_t>(listing.offers[k])];
    ListingEntry entry;
    entry.offerId = offer.offerId;
    entry.name = HtmlEscape(offer.name);
    entry.price = offer.listPrice;
    // Ordinary-layout rows carry the offer's 1688 detail link; every other layout gives the Taobao
    // item address built from the same id.
    entry.address = listing.layout == PageLayout::kOrdinary ? offer.detailUrl
                                                            : TaobaoItemAddress(offer.offerId);
    entries.push_back(std::move(entry));
  }
  // A Tmall entry whose link carries no "&" after the id: the page reader skips it.
  if (listing.layout == PageLayout::kNewTmall && listing.kind == ListingKind::kShop && page == 1) {
    // Appended after the regular entries, so page 1 of a whole-shop Tmall listing has one entry
    // more than pageSize. Its offerId is empty and yieldsRow is false.
    entries.push_back({"", "天猫积分兑换券", "0.01", "", false});
  }
  return entries;
}

std::string Catalog::PageAddress(const Listing& listing, int page) const {
  const std::string n = std::to_string(page);
  const std::string base = "http://" + listing.host;
  switch (listing.kind) {
    case ListingKind::kShop:
      return base + "/page/offerlist.htm?&pageNum=" + n;
    case ListingKind::kScid:
      return base + "/search.htm?&search=y&scid=" + listing.key +
             "&viewType=grid&orderType=_hotsell&pageNum=" + n;
    case ListingKind::kCatId:
    // A category-path listing is paged through the same catId search address as kCatId, not
    // through the path it was typed with.
    case ListingKind::kCategoryPath:
      return base + "/search.htm?&search=y&catId=" + listing.key +
             "&viewType=grid&orderType=_hotsell&pageNum=" + n;
    case ListingKind::kOfferlistPath:
    // These two kinds append the page number to the typed address itself.
    case ListingKind::kKeywords:
      return listing.address + "&pageNum=" + n;
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::string Catalog::ListingPage(const Listing& listing, int page) const {
  // The count and page markers give the whole listing's totals, not the number of entries on this
  // page.
  const std::string count = std::to_string(listing.offers.size());
  const std::string pages = std::to_string(listing.totalPages);
  // Keyword searches have shop -1, so the title shows the keyword and the header shows the
  // marketplace name instead of a shop name.
  const Shop* shop = listing.shop >= 0 ? &m_shops[static_cast<std::size_t>(listing.shop)] : nullptr;
  std::string html = PageHead(shop ? shop->name + " - 供应产品" : listing.key + " - 阿里巴巴搜索");
  html += "<div class=\"m-header\"><h2>" + (shop ? shop->name : "阿里巴巴") + "</h2></div>\n";
  if (listing.kind == ListingKind::kKeywords) {
    html += "<div class=\"sm-widget-result\">共搜索到<em>" + count +
            "</span></em>个符合条件的产品</div>\n";
    // A keyword search shows its page-count marker only when there is more than one page. The
    // other kinds show theirs whenever there is at least one page.
    if (listing.totalPages > 1) {
      html += "<div class=\"page-box\">共<em class=\"page-count\">" + pages + "</em>页</div>\n";
    }
  } else {
    html += "<div class=\"count-box\">共<em class=\"offer-count\">" + count + "</em>条</div>\n";
    if (listing.totalPages >= 1) {
      // Only the ordinary layout uses the page-count em; the other three layouts carry the total
      // in a ui-page-s-len element.
      html +=
          listing.layout == PageLayout::kOrdinary
              ? "<div class=\"page-box\">共<em class=\"page-count\">" + pages + "</em>页</div>\n"
              : "<div class=\"ui-page-s\"><b class=\"ui-page-s-len\">" + pages + "</b></div>\n";
    }
  }

  const std::vector<ListingEntry> entries = ListingEntries(listing, page);
  html += "<div class=\"offer-list\">\n";
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const ListingEntry& entry = entries[k];
    // The thumbnail stays empty when no offer is found for the entry's id or the offer has no main
    // pictures.
    const Offer* offer = FindOffer(entry.offerId);
    const std::string thumb =
        offer && !offer->images.empty() ? offer->images.front().url : std::string();
    switch (listing.layout) {
      case PageLayout::kOrdinary:
        html += "<li class=\"offer-item\">\n<div class=\"image\">\n\t<a href=\"" + entry.address +
                "\" title=\"" + entry.name + "\" target=\"_blank\">\n\t\t<img src=\"" + thumb +
                "\" alt=\"" + entry.name +
                "\"></a>\n</div>\n<div class=\"price\"><span class=\"yen\">&yen;</span>\n"
                "        \t<em>" +
                entry.price + "</em></div>\n</li>\n";
        break;
      case PageLayout::kWangpu:
        html += "<div class=\"item\">\n<div class=\"photo\"><a href=\"" + entry.address +
                "\"><img src=\"" + thumb +
                "\"></a></div>\n<div class=\"detail\">\n<a class=\"item-name\" href=\"" +
                entry.address + "\" target=\"_blank\">" + entry.name +
                "</a>\n<div class=\"attribute\"><span class=\"c-price\">" + entry.price +
                "</span></div>\n</div>\n</div>\n";
        break;
      case PageLayout::kShopStreet:
        html += "<div class=\"item\">\n<a title=\"" + entry.name + "\"  href=\"" + entry.address +
                "\" target=\"_blank\"><img src=\"" + thumb +
                "\"></a>\n<div class=\"price\"><strong>" + entry.price +
                " 元</strong></div>\n</div>\n";
        break;
      // The Tmall layout ignores entry.address and builds its own detail.tmall.com link for both
      // the picture and the name.
      case PageLayout::kNewTmall: {
        // Entries that yield a row put "&rn=" right after the id, so an "&" follows it. Example: k
        // = 2 gives rn=4014. The skip entry's link ends in the bare id 88888, with no "&" after
        // it.
        const std::string idGroup = entry.yieldsRow
                                        ? entry.offerId + "&rn=" + std::to_string(4000 + k * 7)
                                        : std::string("88888");
        const std::string link = "http://detail.tmall.com/item.htm?id=" + idGroup;
        html += "<dl class=\"item\">\n<dt class=\"photo\"><a href=\"" + link + "\"><img src=\"" +
                thumb + "\"></a></dt>\n<dd class=\"detail\">\n<a class=\"item-name\" data-spm=\"d" +
                std::to_string(k + 1) + "\" href=\"" + link + "\" target=\"_blank\">" + entry.name +
                "</a>\n<div class=\"attribute\"><span class=\"c-price\">" + entry.price +
                "</span></div>\n</dd>\n</dl>\n";
        break;
      }
    }
  }
  html += "</div>\n<div class=\"pager\">第 " + std::to_string(page) + " 页</div>\n";
  html += kPageTail;
  // The only encoding step: the whole page, entry names included, becomes GBK here.
  return text::Utf8ToGbk(html);
}

std::string Catalog::ItemPage(std::string_view offerId) const {
  const Offer* offer = FindOffer(offerId);
  // An unknown id gets an error page with no iDetailConfig script, so the page carries no
  // offer_id.
  if (!offer) {
    return text::Utf8ToGbk(PageHead("阿里巴巴 - 页面不存在") +
                           "<div class=\"error\">您访问的商品不存在或已下架</div>\n" + kPageTail);
  }
  const Shop& shop = m_shops[static_cast<std::size_t>(offer->shop)];
  std::string html = PageHead(offer->itemPageTitle, offer->titleWithSpace);
  // The script carries the list price, the unit, the offer id and the shop's member id. Only
  // offer_id is double-quoted; the other values are single-quoted.
  html += "<script type=\"text/javascript\">\nvar iDetailConfig = {\n'refPrice':'" +
          offer->listPrice + "',\n'unit':'" + offer->unit + "',\noffer_id:\"" + offer->offerId +
          "\",\n'memberid':'" + shop.memberId + "'\n};\n</script>\n";
  // The offer name is HTML-escaped; the shop name, unit and price are written as they stand.
  html += "<div class=\"mod-detail-hd\"><h1 class=\"d-title\">" + HtmlEscape(offer->name) +
          "</h1></div>\n<div class=\"price\">" + offer->listPrice + " 元/" + offer->unit +
          "</div>\n<div class=\"company\"><a href=\"http://" + shop.host + "/\">" + shop.name +
          "</a></div>\n";
  return text::Utf8ToGbk(html + kPageTail);
}

std::string Catalog::TaobaoItemPage(std::string_view id) const {
  const Offer* offer = FindOffer(id);
  // The same text fills both the title element and the h3. An unknown id falls back to the generic
  // title rather than an error page.
  const std::string title = offer ? HtmlEscape(offer->name) + "-淘宝网" : "淘宝网 - 淘！我喜欢";
  return text::Utf8ToGbk(PageHead(title) + "<div class=\"tb-detail-hd\"><h3>" + title +
                         "</h3></div>\n" + kPageTail);
}

std::string Catalog::ShopHomePage(const Shop& shop) const {
  std::string html = PageHead(shop.name + " - 首页");
  html += "<h2>" + shop.name + "</h2>\n<ul class=\"listings\">\n";
  // One link per listing of this shop, in catalog order. The address is escaped because listing
  // addresses contain "&".
  for (const Listing& listing : m_listings) {
    if (listing.shop != shop.index) continue;
    html += "<li><a href=\"" + HtmlEscape(listing.address) + "\">" + HtmlEscape(listing.address) +
            "</a></li>\n";
  }
  return text::Utf8ToGbk(html + "</ul>\n" + kPageTail);
}

std::string Catalog::OfferAnswer(const Offer& offer) const {
  const Shop& shop = m_shops[static_cast<std::size_t>(offer.shop)];
  // Only CDATA can carry "<" and ">" past an XML reader that decodes no entities.
  const bool inCdata = offer.name.find_first_of("<>") != std::string::npos;
  std::string r;
  r += Element("offerId", offer.offerId);
  r += Element("isPrivate", "false");
  r += Element("detailsUrl", offer.detailUrl);
  r += Element("type", "SALE");
  r += Element("tradeType", "1");
  r += Element("postCategryId", offer.postCategryId);
  r += Element("offerStatus", "published");
  r += Element("memberId", shop.memberId);
  r += Element("subject", inCdata ? "<![CDATA[" + offer.subject + "]]>" : offer.subject);
  // details is already in its answer form (HTML with entities), so Element writes it unchanged.
  r += Element("details", offer.details);
  r += Element("qualityLevel", "3");
  // One imageList element per main picture, each holding the address as stored, with any "&amp;"
  // left in place.
  for (const Picture& image : offer.images) {
    r += Element("imageList", Element("originalImageURI", image.url));
  }
  for (const ProductFeature& feature : offer.features) {
    r += Element("productFeatureList", Element("fid", feature.fid) + Element("name", feature.name) +
                                           Element("value", feature.value));
  }
  r += Element("isOfferSupportOnlineTrade", "true");
  r += Element("tradingType", "1");
  r += Element("isSupportMix", "true");
  r += Element("unit", offer.unit);
  r += Element("priceUnit", "元");
  r += Element("amount", offer.amount);
  r += Element("amountOnSale", offer.amountOnSale);
  r += Element("saledCount", "0");
  r += Element("retailPrice", Element("amount", offer.retailPrice) + Element("currency", "CNY"));
  r += Element("unitPrice", offer.listPrice);
  for (const PriceRange& range : offer.priceRanges) {
    r += Element("priceRanges", Element("range", range.range) + Element("price", range.price));
  }
  r += Element("termOfferProcess", offer.termOfferProcess);
  r += Element("freightTemplateId", offer.freightTemplateId);
  r += Element("sendGoodsId", offer.sendGoodsId);
  r += Element("productUnitWeight", offer.productUnitWeight);
  r += Element("freightType", "T");
  // Both SKU flags follow only from whether skus is empty.
  r += Element("isSkuOffer", offer.skus.empty() ? "false" : "true");
  r += Element("isSkuTradeSupported", offer.skus.empty() ? "false" : "true");
  for (const Sku& sku : offer.skus) r += Element("skuArray", SkuElement(sku));
  r += Element("gmtCreate", "20140312093015000+0800");
  r += Element("gmtModified", "20140402161205000+0800");
  r += Element("gmtLastRepost", "20140402161205000+0800");
  r += Element("gmtApproved", "20140312094512000+0800");
  r += Element("gmtExpire", "20140901093015000+0800");
  // skuPics is left out entirely when there are no SKU pictures. Each picture gets its own "3216"
  // element whose single child is named after the SKU value.
  if (!offer.skuPictures.empty()) {
    std::string pictures;
    for (const SkuPicture& picture : offer.skuPictures) {
      pictures += Element("3216", Element(picture.key, picture.url));
    }
    r += Element("skuPics", pictures);
  }
  // The envelope is rsp/Responses/Response/Result, holding a result element with total 1 and
  // toReturn, plus success true.
  const std::string body = Element(
      "rsp",
      Element("Responses",
              Element("Response", Element("Result", Element("result", Element("total", "1") +
                                                                          Element("toReturn", r)) +
                                                        Element("success", "true")))));
  const std::string answer = Wrap(offer.answerEncoding, body);
  // Any encoding other than exactly "UTF-8" converts the whole answer, declaration included, to
  // GBK, so the bytes match the declared gb2312.
  return offer.answerEncoding == "UTF-8" ? answer : text::Utf8ToGbk(answer);
}

std::string Catalog::NoOfferAnswer() {
  // The same envelope as a found offer, but with total 0, no toReturn and no msg; success is still
  // true.
  return Wrap(
      "UTF-8",
      Element("rsp", Element("Responses",
                             Element("Response",
                                     Element("Result", Element("result", Element("total", "0")) +
                                                           Element("success", "true"))))));
}

std::string Catalog::ErrorAnswer(std::string_view code, std::string_view message) {
  // Code and message are written unescaped under an error_response root, and request_id is always
  // "0".
  return Wrap("UTF-8", Element("error_response", Element("code", code) + Element("msg", message) +
                                                     Element("request_id", "0")));
}

}  // namespace marrowfin::market
