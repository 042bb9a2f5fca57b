/*
 * Turns GBK address and page text into what listing collection needs. The mode words map to modes
 * and back. TrimAddress, HttpForm and HostOf tidy a typed address and take its host.
 * ClassifyListAddress picks a listing kind and key. The count functions cut figures from a first
 * listing page between fixed markers. ListingPageAddress builds each page's address from a
 * ListingTarget, which holds that host, kind and key.
 */
#include "collect/address.h"

#include <string>

#include "text/gbk.h"

namespace marrowfin::collect {

CollectMode CollectModeFromText(std::string_view gbk) {
  // The bytes must match exactly with no trimming, so " 单品" gives kNone.
  if (gbk == GBK("单品")) return CollectMode::kItem;
  if (gbk == GBK("列表")) return CollectMode::kList;
  if (gbk == GBK("店铺")) return CollectMode::kShop;
  return CollectMode::kNone;
}

text::Text CollectModeText(CollectMode mode) {
  switch (mode) {
    case CollectMode::kItem:
      return GBK("单品");
    case CollectMode::kList:
      return GBK("列表");
    case CollectMode::kShop:
      return GBK("店铺");
    case CollectMode::kNone:
      break;
  }
  // kNone falls through to an empty text.
  return {};
}

text::Text TrimAddress(std::string_view address) {
  // Returns the byte length of a blank at a position: 1 for ASCII whitespace, 2 for the GBK
  // full-width space, else 0. A lone lead byte at the very end compares short and is not taken for
  // a blank.
  auto blankAt = [&address](std::size_t at) -> std::size_t {
    const char c = address[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
    return address.compare(at, 2, "\xA1\xA1") == 0 ? 2 : 0;
  };
  std::size_t begin = 0;
  while (begin < address.size() && blankAt(begin) != 0) begin += blankAt(begin);
  // The end is found walking forward, so that the second byte of a character and the byte after
  // it are never taken for a full-width space.
  std::size_t end = begin;
  // Blanks are skipped without moving end, while each other character moves end past itself. Inner
  // blanks are kept because a later character moves end beyond them. For example, "\ta b\r\n"
  // gives "a b".
  for (std::size_t at = begin; at < address.size();) {
    const std::size_t blank = blankAt(at);
    if (blank != 0) {
      at += blank;
      continue;
    }
    at += text::CharacterLength(address, at);
    end = at;
  }
  return text::Text(address.substr(begin, end - begin));
}

text::Text HttpForm(std::string_view address) {
  constexpr std::string_view kSecure = "https://";
  if (address.size() >= kSecure.size() &&
      text::Find(address.substr(0, kSecure.size()), kSecure, 1, true) == 1) {
    return "http://" + std::string(address.substr(kSecure.size()));
  }
  return text::Text(address);
}

text::Text HostOf(std::string_view address) {
  return text::Trim(text::TextBetween(HttpForm(address), "http://", "/"));
}

ListAddress ClassifyListAddress(std::string_view address) {
  // Each test that matches overwrites what an earlier one found, even with an empty key: an
  // address with both a scid and keywords is paged as typed.
  ListAddress result;
  // The test looks for "scid=" anywhere, but the key is cut after "&scid=". An address whose scid
  // follows "?" can therefore match with an empty key.
  if (text::Find(address, "scid=") > 0) {
    result = {kScidList, text::Trim(text::TextBetween(address, "&scid=", "&"))};
  }
  if (text::Find(address, "catId=") > 0) {
    result = {kCategoryList, text::Trim(text::TextBetween(address, "&catId=", "&"))};
  }
  // The key runs up to the next ".", so ".../category-123.htm" gives "123".
  if (text::Find(address, "category-") > 0) {
    result = {kCategoryList, text::Trim(text::TextBetween(address, "category-", "."))};
  }
  if (text::Find(address, "offerlist_") > 0 || text::Find(address, "keywords=") > 0) {
    // The whole trimmed address becomes the key; ListingPageAddress appends "&pageNum=N" to it.
    result = {kPagedAddress, text::Trim(address)};
  }
  return result;
}

text::Text PageCountText(std::string_view page) {
  // The end marker includes the "页" after "</em>". The second layout is tried only when the first
  // cut comes back empty.
  text::Text pages = text::TextBetween(page, "<em class=\"page-count\">", GBK("</em>页"));
  if (pages.empty()) pages = text::TextBetween(page, "<b class=\"ui-page-s-len\">", "</b>");
  return pages;
}

text::Text OfferCountText(std::string_view page) {
  return text::Trim(text::TextBetween(page, "offer-count\">", GBK("</em>条")));
}

text::Text SearchCountText(std::string_view page) {
  return text::Trim(
      text::TextBetween(page, GBK("共搜索到<em>"), GBK("</span></em>个符合条件的产品")));
}

text::Text TaobaoItemAddress(std::string_view taobaoItemHost, std::string_view id) {
  return "http://" + std::string(taobaoItemHost) + "/item.htm?id=" + std::string(id);
}

text::Text ListingPageAddress(const ListingTarget& target, int pageNumber) {
  const std::string number = std::to_string(pageNumber);
  switch (target.mode) {
    case CollectMode::kShop:
      return "http://" + target.host + "/page/offerlist.htm?&pageNum=" + number;
    case CollectMode::kList:
      switch (target.listKind) {
        case kScidList:
          return "http://" + target.host + "/search.htm?&search=y&scid=" + target.listKey +
                 "&viewType=grid&orderType=_hotsell&pageNum=" + number;
        case kCategoryList:
          return "http://" + target.host + "/search.htm?&search=y&catId=" + target.listKey +
                 "&viewType=grid&orderType=_hotsell&pageNum=" + number;
        case kPagedAddress:
          // The address is used as typed; with page 3, "...?keywords=a" becomes
          // "...?keywords=a&pageNum=3".
          return target.listKey + "&pageNum=" + number;
        default:
          // kNoListKind and any other int value give no address.
          return {};
      }
    case CollectMode::kItem:
    // Item and no mode have no listing pages.
    case CollectMode::kNone:
      break;
  }
  return {};
}

}  // namespace marrowfin::collect
