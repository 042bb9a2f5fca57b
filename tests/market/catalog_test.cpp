/*
 * Tests Catalog, a seeded generator of offers, listing pages, item pages, pictures and a
 * credential document. Its output is checked by reading it back through the same tools the program
 * uses: XmlDocument for answers and credentials, and the page reader's four regex layouts, run
 * through the PCRE2 helper SearchAll, for listing pages. A digest over everything the default
 * catalog serves pins that output exactly. Further tests check that each option (hostile offers,
 * picture counts, description size, picture size, shared description pools) changes only what it
 * names and leaves offer ids, subjects and the other pages as they were.
 */
#include "market/catalog.h"

// Must come before pcre2.h so that the 8-bit names such as pcre2_compile and pcre2_match are
// selected.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/credentials.h"
#include "api/xml_document.h"
#include "market/picture_files.h"
#include "support/offer_answer.h"
#include "text/gbk.h"
#include "text/text.h"

namespace marrowfin::market {
namespace {

using text::Utf8ToGbk;

using testing::kOfferBase;

// The page reader's four layouts, in the order it tries them: item pattern, price pattern.
struct LayoutPatterns {
  PageLayout layout;
  // Capture groups differ by layout. For kOrdinary, group 1 is the link and group 2 the title. For
  // kWangpu and kNewTmall, group 1 is the text after "id=" and group 2 the name. For kShopStreet,
  // group 1 is the title and group 2 the id.
  std::string item;
  std::string price;
};
// Built once, on first call. The shop-street price pattern is converted to GBK because the pages
// are GBK bytes and that pattern contains a CJK character.
const std::vector<LayoutPatterns>& Layouts() {
  static const std::vector<LayoutPatterns> kLayouts = {
      {PageLayout::kOrdinary,
       "<div class=\"image\">\n\t<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">\n\t\t<",
       "\">&yen;</span>\n        \t<em>(.*?)</em>"},
      {PageLayout::kWangpu,
       "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
       "<span class=\"c-price\">(.*?)</span>"},
      {PageLayout::kShopStreet, "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">",
       Utf8ToGbk("<strong>(.*?) 元</strong>")},
      {PageLayout::kNewTmall,
       "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
       "<span class=\"c-price\">(.*?)</span>"},
  };
  return kLayouts;
}

// The first two capture groups of one match; a group that is absent or unset is an empty string.
struct Match {
  std::string group1;
  std::string group2;
};

// Every non-overlapping match, left to right, ignoring case, "." matching line breaks.
std::vector<Match> SearchAll(const std::string& pattern, const std::string& subject) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_CASELESS | PCRE2_DOTALL, &errorCode, &errorOffset, nullptr);
  // A pattern that does not compile records a test failure and yields no matches, without
  // allocating match data.
  EXPECT_NE(code, nullptr) << pattern;
  std::vector<Match> matches;
  if (!code) return matches;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  PCRE2_SIZE start = 0;
  // Using <= allows a final empty match at the very end of the subject.
  while (start <= subject.size()) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               start, 0, data, nullptr);
    // A negative code means either no further match or a matching error; both end the search.
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    auto group = [&](int n) {
      // The return code is one more than the highest group that was set, so a group at or above it
      // did not take part in the match.
      if (n >= rc || ovector[2 * n] == PCRE2_UNSET) return std::string();
      return subject.substr(ovector[2 * n], ovector[2 * n + 1] - ovector[2 * n]);
    };
    matches.push_back({group(1), group(2)});
    // After an empty match, the search moves one byte on; otherwise it would find the same empty
    // match forever. For example, an empty match at 5 makes the next search start at 6.
    start = ovector[1] > ovector[0] ? ovector[1] : ovector[0] + 1;
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  return matches;
}

// Two catalogs built with seed 7 must agree offer by offer, while seed 8 must give a different
// first id and a different credential document.
TEST(CatalogTest, SameSeedSameCatalogOtherSeedOtherIds) {
  const Catalog a({.seed = 7, .items = 60});
  const Catalog b({.seed = 7, .items = 60});
  const Catalog c({.seed = 8, .items = 60});
  ASSERT_EQ(a.offers().size(), 60U);
  for (std::size_t i = 0; i < a.offers().size(); ++i) {
    EXPECT_EQ(a.offers()[i].offerId, b.offers()[i].offerId);
    EXPECT_EQ(a.OfferAnswer(a.offers()[i]), b.OfferAnswer(b.offers()[i]));
  }
  EXPECT_NE(a.offers()[0].offerId, c.offers()[0].offerId);
  EXPECT_EQ(a.CredentialDocument(), b.CredentialDocument());
  EXPECT_NE(a.CredentialDocument(), c.CredentialDocument());
  // The set can only be as large as the offer list if no two offers share an id.
  std::set<std::string> ids;
  for (const Offer& offer : a.offers()) ids.insert(offer.offerId);
  EXPECT_EQ(ids.size(), a.offers().size());
}

TEST(CatalogTest, CredentialDocumentDecodesBackToTheCatalogsCredentials) {
  // Three credentials, of which the last one is bad.
  const Catalog catalog({.seed = 3, .credentials = 3, .badCredentials = 1});
  api::XmlDocument document;
  ASSERT_TRUE(document.LoadFromBytes(catalog.CredentialDocument(), true, true));
  const auto& credentials = catalog.credentials();
  ASSERT_EQ(document.CountChildren("@1"), 3);
  ASSERT_EQ(credentials.size(), 3U);
  for (int i = 1; i <= 3; ++i) {
    std::string storedKey;
    std::string storedSecret;
    const std::string path = "@1/@" + std::to_string(i);
    ASSERT_EQ(document.GetAttribute(path, "appkey", storedKey), 1);
    ASSERT_EQ(document.GetAttribute(path, "appsecret", storedSecret), 1);
    // Every stored appkey is 7 bytes and every stored appsecret 10 bytes in this catalog.
    ASSERT_EQ(storedKey.size(), 7U);
    ASSERT_EQ(storedSecret.size(), 10U);
    // Split point 3: the appkey moves its first 2 bytes to the end, the appsecret its first 3.
    const CredentialRecord& record = credentials[static_cast<std::size_t>(i - 1)];
    // Worked example: a stored key "ABCDEFG" gives substr(2) = "CDEFG", plus "AB", which is
    // "CDEFGAB".
    EXPECT_EQ(storedKey.substr(2) + storedKey.substr(0, 2), record.appkey);
    EXPECT_EQ(storedSecret.substr(3) + storedSecret.substr(0, 3), record.appsecret);
    EXPECT_EQ(api::UsableAppkey(storedKey), record.appkey);
    EXPECT_EQ(api::UsableAppsecret(storedSecret), record.appsecret);
    EXPECT_NE(storedKey, record.appkey) << "stored form must differ from the usable one";
  }
  EXPECT_TRUE(credentials[0].valid);
  EXPECT_TRUE(credentials[1].valid);
  EXPECT_FALSE(credentials[2].valid);
  // For a valid credential the gateway holds the listed secret. For the bad one it holds a
  // different secret. An appkey the catalog never issued gives null.
  EXPECT_EQ(*catalog.GatewaySecret(credentials[0].appkey), credentials[0].appsecret);
  EXPECT_NE(*catalog.GatewaySecret(credentials[2].appkey), credentials[2].appsecret);
  EXPECT_EQ(catalog.GatewaySecret("0000000"), nullptr);
}

// With 3 credentials, the first 3 - bad are valid. For example, bad = 2 leaves only index 0 valid.
TEST(CatalogTest, BadCredentialsAreTheLastOnes) {
  for (int bad : {0, 2, 3}) {
    const Catalog catalog({.credentials = 3, .badCredentials = bad});
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(catalog.credentials()[static_cast<std::size_t>(i)].valid, i < 3 - bad)
          << bad << " " << i;
    }
  }
}

// Each repeated element is checked by reading the first one and then removing it, so the next one
// moves up. A final count of zero shows there were no extra elements beyond those the offer lists.
// Text fields are compared as GBK, and exactly one of these 48 offers is answered in gb2312.
TEST(CatalogTest, AnswersReadBackThroughTheProgramsXmlReader) {
  const Catalog catalog({.seed = 11, .items = 48});
  int gb2312 = 0;
  for (const Offer& offer : catalog.offers()) {
    SCOPED_TRACE(offer.offerId);
    const std::string answer = catalog.OfferAnswer(offer);
    api::XmlDocument document;
    ASSERT_TRUE(document.LoadFromBytes(answer, true, true));
    EXPECT_EQ(document.GetNodeText("@1/msg"), "");
    EXPECT_EQ(document.GetNodeText(kOfferBase + "offerId"), offer.offerId);
    EXPECT_EQ(document.GetNodeText(kOfferBase + "subject"), Utf8ToGbk(offer.subject));
    EXPECT_EQ(document.GetNodeText(kOfferBase + "details"), Utf8ToGbk(offer.details));
    EXPECT_EQ(document.GetNodeText(kOfferBase + "unit"), Utf8ToGbk(offer.unit));
    EXPECT_EQ(document.GetNodeText(kOfferBase + "retailPrice/amount"), offer.retailPrice);
    EXPECT_EQ(document.GetNodeText(kOfferBase + "amount"), offer.amount);
    EXPECT_EQ(document.GetNodeText(kOfferBase + "termOfferProcess"), offer.termOfferProcess);
    for (const Picture& image : offer.images) {
      EXPECT_EQ(document.GetNodeText(kOfferBase + "imageList/originalImageURI"), image.url);
      // Removal must succeed, or the next loop pass would read the same image again.
      EXPECT_EQ(document.RemoveNode(kOfferBase + "imageList"), 1);
    }
    EXPECT_EQ(document.CountChildren(kOfferBase + "imageList"), 0);
    for (const PriceRange& range : offer.priceRanges) {
      EXPECT_EQ(document.GetNodeText(kOfferBase + "priceRanges/range"), Utf8ToGbk(range.range));
      EXPECT_EQ(document.GetNodeText(kOfferBase + "priceRanges/price"), range.price);
      document.RemoveNode(kOfferBase + "priceRanges");
    }
    EXPECT_EQ(document.CountChildren(kOfferBase + "priceRanges"), 0);
    for (const Sku& sku : offer.skus) {
      EXPECT_EQ(document.GetNodeText(kOfferBase + "skuArray/value"), Utf8ToGbk(sku.value));
      for (const Sku& child : sku.children) {
        EXPECT_EQ(document.GetNodeText(kOfferBase + "skuArray/children/specId"), child.specId);
        EXPECT_EQ(document.GetNodeText(kOfferBase + "skuArray/children/price"), child.price);
        document.RemoveNode(kOfferBase + "skuArray/children");
      }
      EXPECT_EQ(document.GetNodeText(kOfferBase + "skuArray/saleCount"), sku.saleCount);
      document.RemoveNode(kOfferBase + "skuArray");
    }
    EXPECT_EQ(document.CountChildren(kOfferBase + "skuArray"), 0);
    for (const SkuPicture& picture : offer.skuPictures) {
      std::vector<std::string> names;
      // Each SKU picture is a single child whose element name is the GBK form of the picture's
      // key.
      document.GetChildNames(kOfferBase + "skuPics/3216", names);
      ASSERT_EQ(names.size(), 1U);
      EXPECT_EQ(names[0], Utf8ToGbk(picture.key));
      EXPECT_EQ(document.GetNodeText(kOfferBase + "skuPics/3216/" + names[0]), picture.url);
      document.RemoveNode(kOfferBase + "skuPics/3216");
    }
    if (offer.answerEncoding == "gb2312") {
      ++gb2312;
      EXPECT_NE(answer.find("encoding=\"gb2312\""), std::string::npos);
      EXPECT_EQ(answer, Utf8ToGbk(text::GbkToUtf8(answer))) << "written in GBK";
    } else {
      EXPECT_NE(answer.find("encoding=\"UTF-8\""), std::string::npos);
    }
  }
  EXPECT_EQ(gb2312, 1);
}

// Each flag is ORed across all offers of the default catalog, so every kind of content only has to
// appear in at least one offer.
TEST(CatalogTest, OffersCarryTheAwkwardContentTheProgramMustHandle) {
  const Catalog catalog;
  bool amp = false, starBar = false, angleQuestion = false, cjkPicture = false, ampPicture = false;
  bool missingPicture = false, background = false, emptySkuPrice = false, twoLevel = false;
  bool oneLevel = false, noSku = false, noImages = false, plainTitle = false, spacedTitle = false;
  std::set<PictureFormat> formats;
  for (const Offer& offer : catalog.offers()) {
    amp |= offer.subject.find("&amp;") != std::string::npos;
    starBar |= offer.subject.find('*') != std::string::npos &&
               offer.subject.find('|') != std::string::npos;
    angleQuestion |= offer.subject.find('<') != std::string::npos &&
                     offer.subject.find('?') != std::string::npos;
    for (const Picture& picture : offer.descriptionImages) {
      cjkPicture |= std::any_of(picture.url.begin(), picture.url.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      ampPicture |= picture.url.find("&amp;") != std::string::npos;
      missingPicture |= picture.missing;
      // Attribute quotes stay raw, so that the cleaned description doubles them.
      EXPECT_NE(offer.details.find("src=\"" + picture.url + "\""), std::string::npos);
    }
    for (const Picture& picture : offer.descriptionBackgrounds) {
      background = true;
      EXPECT_NE(offer.details.find("background=\"" + picture.url + "\""), std::string::npos);
    }
    // An even count of quotes, and no raw angle brackets, in the description text.
    EXPECT_EQ(std::count(offer.details.begin(), offer.details.end(), '"') % 2, 0);
    EXPECT_EQ(offer.details.find('<'), std::string::npos);
    EXPECT_EQ(offer.details.find('>'), std::string::npos);
    for (const Picture& picture : offer.images) {
      formats.insert(picture.format);
      missingPicture |= picture.missing;
    }
    for (const Sku& sku : offer.skus) {
      twoLevel |= !sku.children.empty();
      // A one-level SKU has no children but does carry a sale count.
      oneLevel |= sku.children.empty() && !sku.saleCount.empty();
      for (const Sku& child : sku.children) emptySkuPrice |= child.price.empty();
    }
    noSku |= offer.skus.empty();
    noImages |= offer.images.empty();
    plainTitle |= !offer.titleWithSpace;
    spacedTitle |= offer.titleWithSpace;
  }
  EXPECT_TRUE(amp && starBar && angleQuestion);
  EXPECT_TRUE(cjkPicture && ampPicture && missingPicture && background);
  EXPECT_TRUE(twoLevel && oneLevel && emptySkuPrice && noSku && noImages);
  EXPECT_TRUE(plainTitle && spacedTitle);
  // Exactly three distinct picture formats appear among the main pictures.
  EXPECT_EQ(formats.size(), 3U);
}

TEST(CatalogTest, ItemPagesCarryTheOfferIdAndATitleInEitherForm) {
  const Catalog catalog({.items = 8});
  for (const Offer& offer : catalog.offers()) {
    const std::string page = catalog.ItemPage(offer.offerId);
    EXPECT_EQ(text::TextBetween(page, "offer_id:\"", "\","), offer.offerId);
    std::string title = text::TextBetween(page, "<title>", "</title>");
    // The plain "<title>" search finds nothing exactly when the page writes "<title >"; the second
    // search then reads that spaced form.
    EXPECT_EQ(title.empty(), offer.titleWithSpace);
    if (title.empty()) title = text::TextBetween(page, "<title >", "</title>");
    EXPECT_EQ(title, Utf8ToGbk(offer.itemPageTitle));
  }
  // An id with no offer gives a page without the offer_id marker.
  EXPECT_EQ(text::TextBetween(catalog.ItemPage("123"), "offer_id:\"", "\","), "");
}

TEST(CatalogTest, PictureFetchTargetIsWhatTheProgramRequests) {
  // The scheme and host are dropped and "&amp;" becomes "&". A non-ASCII path comes back as GBK
  // bytes, as in the next check.
  EXPECT_EQ(Catalog::PictureFetchTarget("http://h.com/a/b.jpg?size=750&amp;q=90"),
            "/a/b.jpg?size=750&q=90");
  EXPECT_EQ(Catalog::PictureFetchTarget("http://h.com/ibank/细节图1.jpg"),
            Utf8ToGbk("/ibank/细节图1.jpg"));
  const Catalog catalog({.items = 16});
  for (const Offer& offer : catalog.offers()) {
    for (const Picture& picture : offer.descriptionImages) {
      // Looking a picture up by its host and fetch target must return the same picture. A missing
      // picture serves no bytes.
      const Picture* found =
          catalog.FindPicture(picture.host, Catalog::PictureFetchTarget(picture.url));
      ASSERT_NE(found, nullptr) << picture.url;
      EXPECT_EQ(found->url, picture.url);
      EXPECT_EQ(Catalog::PictureBytes(*found).empty(), picture.missing);
    }
  }
}

// Each listing page is recognised as its own layout (no earlier layout's item pattern matches),
// and the rows the page reader takes from it are the catalog's entries.
TEST(CatalogTest, EveryListingPageMatchesItsOwnLayoutOnly) {
  // 100 offers over 4 shops with 7 per page give many pages, so every layout and the skipped
  // entries are reached.
  const Catalog catalog({.seed = 5, .items = 100, .shops = 4, .pageSize = 7});
  std::set<PageLayout> seen;
  bool skippedEntry = false;
  for (const Listing& listing : catalog.listings()) {
    for (int page = 1; page <= listing.totalPages; ++page) {
      SCOPED_TRACE(listing.address + " page " + std::to_string(page));
      const std::string html = catalog.ListingPage(listing, page);
      // Tries the layouts in the reader's order, and the first one whose item pattern matches at
      // all claims the page.
      std::size_t layoutIndex = 0;
      std::vector<Match> items;
      for (; layoutIndex < Layouts().size(); ++layoutIndex) {
        items = SearchAll(Layouts()[layoutIndex].item, html);
        if (!items.empty()) break;
      }
      // Reaching the end of the list would mean no layout recognised the page.
      ASSERT_LT(layoutIndex, Layouts().size());
      const LayoutPatterns& layout = Layouts()[layoutIndex];
      EXPECT_EQ(layout.layout, listing.layout);
      seen.insert(layout.layout);
      const std::vector<Match> prices = SearchAll(layout.price, html);

      const std::vector<ListingEntry> entries = catalog.ListingEntries(listing, page);
      // Items, prices and catalog entries must line up index by index, because rows are built by
      // position.
      ASSERT_EQ(items.size(), entries.size());
      ASSERT_EQ(prices.size(), entries.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        std::string id, name, address;
        const Match& m = items[i];
        switch (layout.layout) {
          case PageLayout::kOrdinary:
            id = text::TextBetween(m.group1, "offer/", ".html");
            name = m.group2;
            address = m.group1;
            break;
          case PageLayout::kWangpu:
            id = m.group1;
            name = m.group2;
            break;
          case PageLayout::kShopStreet:
            id = m.group2;
            name = m.group1;
            break;
          case PageLayout::kNewTmall:
            id = text::SliceBetween(m.group1, "", "&");
            name = m.group2;
            break;
        }
        // Only the ordinary layout captures a full link. The others build the address from the id,
        // and an empty id leaves the address empty.
        if (layout.layout != PageLayout::kOrdinary && !id.empty()) {
          address = "http://item.taobao.com/item.htm?id=" + id;
        }
        const ListingEntry& entry = entries[i];
        // An entry yields a row exactly when its id is non-empty; entries that yield no row are
        // not compared further.
        EXPECT_EQ(!id.empty(), entry.yieldsRow);
        skippedEntry |= !entry.yieldsRow;
        if (!entry.yieldsRow) continue;
        EXPECT_EQ(id, entry.offerId);
        EXPECT_EQ(name, Utf8ToGbk(entry.name));
        EXPECT_EQ(address, entry.address);
        EXPECT_EQ(prices[i].group1, entry.price);
        EXPECT_NE(catalog.FindOffer(id), nullptr);
      }
    }
  }
  // All four layouts must have been seen, and at least one entry must have yielded no row.
  EXPECT_EQ(seen.size(), 4U);
  EXPECT_TRUE(skippedEntry);
}

TEST(CatalogTest, ListingPagesCarryTheCountMarkers) {
  const Catalog catalog({.items = 60, .shops = 2, .pageSize = 7});
  // Reads the page count from the first marker form that is present, and falls back to the second.
  auto pageCount = [](const std::string& page) {
    std::string count = text::TextBetween(page, "<em class=\"page-count\">", Utf8ToGbk("</em>页"));
    return count.empty() ? text::TextBetween(page, "<b class=\"ui-page-s-len\">", "</b>") : count;
  };
  const Listing* shop = catalog.FindListing(ListingKind::kShop, 0);
  ASSERT_NE(shop, nullptr);
  const std::string first = catalog.ListingPage(*shop, 1);
  // Shop 0 holds 30 of the 60 offers. With 7 per page that makes 5 pages, the last one holding 2,
  // so asking for page 6 returns no entries.
  EXPECT_EQ(text::TextBetween(first, "offer-count\">", Utf8ToGbk("</em>条")), "30");
  EXPECT_EQ(pageCount(first), "5");
  EXPECT_EQ(shop->totalPages, 5);
  EXPECT_TRUE(catalog.ListingEntries(*shop, 6).empty());

  const Listing* wangpu = catalog.FindListing(ListingKind::kScid, 1);
  ASSERT_NE(wangpu, nullptr);
  EXPECT_EQ(pageCount(catalog.ListingPage(*wangpu, 1)), std::to_string(wangpu->totalPages));

  const std::string searchCount = Utf8ToGbk("共搜索到<em>");
  const std::string searchEnd = Utf8ToGbk("</span></em>个符合条件的产品");
  // Keyword listings have no offer-count marker. Their total appears in the search-count marker
  // instead, and a page count appears only when there is more than one page.
  for (const Listing& listing : catalog.listings()) {
    if (listing.kind != ListingKind::kKeywords) continue;
    const std::string page = catalog.ListingPage(listing, 1);
    SCOPED_TRACE(listing.key);
    EXPECT_EQ(text::TextBetween(page, "offer-count\">", Utf8ToGbk("</em>条")), "");
    EXPECT_EQ(text::TextBetween(page, searchCount, searchEnd),
              std::to_string(listing.offers.size()));
    EXPECT_EQ(pageCount(page), listing.totalPages > 1 ? std::to_string(listing.totalPages) : "");
  }
  // A keyword listing that matches no offers still exists.
  const Listing* none = catalog.FindListing(ListingKind::kKeywords, "s.1688.com", "none");
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->offers.empty());
}

TEST(CatalogTest, PageAddressesFollowTheReadersRules) {
  const Catalog catalog({.items = 40});
  const Listing* shop = catalog.FindListing(ListingKind::kShop, 0);
  // A shop page address ends in "&pageNum=" followed by the page number.
  EXPECT_EQ(catalog.PageAddress(*shop, 2), "http://shopa.1688.com/page/offerlist.htm?&pageNum=2");
  const Listing* scid = catalog.FindListing(ListingKind::kScid, 0);
  // The scid key is the trimmed text between "&scid=" and the next "&".
  EXPECT_EQ(text::Trim(text::TextBetween(scid->address, "&scid=", "&")), scid->key);
  EXPECT_EQ(catalog.PageAddress(*scid, 3),
            "http://shopa.1688.com/search.htm?&search=y&scid=" + scid->key +
                "&viewType=grid&orderType=_hotsell&pageNum=3");
  const Listing* category = catalog.FindListing(ListingKind::kCategoryPath, 0);
  EXPECT_EQ(text::TextBetween(category->address, "category-", "."), category->key);
  const Listing* offerlist = catalog.FindListing(ListingKind::kOfferlistPath, 0);
  // An offerlist path address gets "&pageNum=N" appended to its own address.
  EXPECT_EQ(catalog.PageAddress(*offerlist, 1), offerlist->address + "&pageNum=1");
}

// FNV-1a over every document and picture the catalog serves, each piece closed by a separator.
class CatalogDigest {
 public:
  // The closing byte keeps piece boundaries in the hash. For example, "ab" then "c" mixes a, b,
  // 0xFF, c, 0xFF, while "a" then "bc" mixes a, 0xFF, b, c, 0xFF.
  void Add(std::string_view piece) {
    for (const char c : piece) Mix(static_cast<unsigned char>(c));
    Mix(0xFF);
  }
  std::uint64_t value() const { return m_value; }

 private:
  // XOR, then multiply. The unsigned product wraps modulo 2^64.
  void Mix(unsigned char c) {
    m_value ^= c;
    m_value *= 1099511628211ULL;
  }
  std::uint64_t m_value = 1469598103934665603ULL;
};

// The order is fixed: for each offer, its answer, both item pages, then the URL, missing flag and
// bytes of every picture in its three lists; then every page of every listing, each shop home
// page, and the credential document. Changing this order changes the value.
std::uint64_t DigestOf(const Catalog& catalog) {
  CatalogDigest digest;
  for (const Offer& offer : catalog.offers()) {
    digest.Add(catalog.OfferAnswer(offer));
    digest.Add(catalog.ItemPage(offer.offerId));
    digest.Add(catalog.TaobaoItemPage(offer.offerId));
    for (const auto* pictures :
         {&offer.images, &offer.descriptionImages, &offer.descriptionBackgrounds}) {
      for (const Picture& picture : *pictures) {
        digest.Add(picture.url);
        digest.Add(picture.missing ? "m" : "p");
        digest.Add(Catalog::PictureBytes(picture));
      }
    }
  }
  for (const Listing& listing : catalog.listings()) {
    for (int page = 1; page <= listing.totalPages; ++page) {
      digest.Add(catalog.ListingPage(listing, page));
    }
  }
  for (const Shop& shop : catalog.shops()) digest.Add(catalog.ShopHomePage(shop));
  digest.Add(catalog.CredentialDocument());
  return digest.value();
}

// The end-to-end tests assert on what the default catalog serves; the digest was taken from the
// catalog as it stood before it had picture options, so any change to it shows here first.
TEST(CatalogTest, DefaultCatalogServesExactlyWhatItAlwaysServed) {
  EXPECT_EQ(DigestOf(Catalog()), 0x5fdd0e0468f8b0a8ULL);
  // Setting each picture option to -1, 0 or false must give the same digest as the defaults, which
  // makes these the values that leave the catalog unchanged.
  CatalogOptions spelledOut;
  spelledOut.mainPictures = -1;
  spelledOut.descriptionPictures = -1;
  spelledOut.descriptionKb = 0;
  spelledOut.plainPictures = false;
  spelledOut.pictureKb = 0;
  spelledOut.sharedDescriptionPercent = 0;
  EXPECT_EQ(DigestOf(Catalog(spelledOut)), 0x5fdd0e0468f8b0a8ULL);
}

// Hostile offers are added after the plain ones. The plain offers keep their indexes, their
// answers and their shops' first pages, and their hostile field stays empty.
TEST(CatalogTest, HostileOffersComeInAShopOfTheirOwnAndChangeNothingElse) {
  const Catalog plain({.items = 24});
  const Catalog hostile({.items = 24, .hostileOffers = true});
  ASSERT_EQ(hostile.shops().size(), plain.shops().size() + 1);
  ASSERT_EQ(hostile.offers().size(), plain.offers().size() + std::size(kHostileKinds));
  for (std::size_t i = 0; i < plain.offers().size(); ++i) {
    const Offer& a = plain.offers()[i];
    const Offer& b = hostile.offers()[i];
    EXPECT_EQ(a.offerId, b.offerId);
    EXPECT_EQ(a.subject, b.subject);
    EXPECT_EQ(a.details, b.details);
    EXPECT_EQ(plain.OfferAnswer(a), hostile.OfferAnswer(b));
    EXPECT_EQ(b.hostile, "");
  }
  for (std::size_t s = 0; s < plain.shops().size(); ++s) {
    const Listing* a = plain.FindListing(ListingKind::kShop, static_cast<int>(s));
    const Listing* b = hostile.FindListing(ListingKind::kShop, static_cast<int>(s));
    EXPECT_EQ(plain.ListingPage(*a, 1), hostile.ListingPage(*b, 1));
  }

  // The extra shop is the last one, and its offers follow the order of kHostileKinds.
  const Shop& shop = hostile.shops().back();
  EXPECT_EQ(shop.layout, PageLayout::kOrdinary);
  ASSERT_EQ(shop.offers.size(), std::size(kHostileKinds));
  const std::string page =
      hostile.ListingPage(*hostile.FindListing(ListingKind::kShop, shop.index), 1);
  for (std::size_t k = 0; k < shop.offers.size(); ++k) {
    const Offer& offer = hostile.offers()[static_cast<std::size_t>(shop.offers[k])];
    SCOPED_TRACE(offer.hostile);
    EXPECT_EQ(offer.hostile, kHostileKinds[k]);
    EXPECT_NE(page.find(offer.offerId), std::string::npos);
    api::XmlDocument document;
    ASSERT_TRUE(document.LoadFromBytes(hostile.OfferAnswer(offer), true, true));
    EXPECT_EQ(document.GetNodeText(kOfferBase + "offerId"), offer.offerId);
    EXPECT_GE(offer.images.size(), 2u);
    bool oversized = false, loopback = true;
    for (const auto* pictures : {&offer.images, &offer.descriptionImages}) {
      for (const Picture& picture : *pictures) {
        EXPECT_FALSE(picture.missing) << picture.url;
        oversized |= picture.oversized;
        loopback &= picture.host == "127.0.0.1" && picture.url.rfind("http://127.0.0.1/", 0) == 0;
        const Picture* found =
            hostile.FindPicture(picture.host, Catalog::PictureFetchTarget(picture.url));
        ASSERT_NE(found, nullptr) << picture.url;
        // An oversized picture serves exactly kOversizedPictureBytes bytes, and no other picture
        // serves that size.
        EXPECT_EQ(Catalog::PictureBytes(*found).size() == kOversizedPictureBytes,
                  picture.oversized);
      }
    }
    // Each of these properties must belong to its own hostile kind and to no other.
    EXPECT_EQ(oversized, offer.hostile == "oversized-picture");
    EXPECT_EQ(loopback, offer.hostile == "loopback-pictures");
    const std::string gbkName = Utf8ToGbk(offer.name);
    if (offer.hostile == "euro") {
      EXPECT_NE(gbkName.find('\x80'), std::string::npos) << "the euro sign is GBK's 0x80";
    } else if (offer.hostile == "line-breaks") {
      // CR LF, and CR and LF alone.
      EXPECT_NE(offer.name.find("\r\n"), std::string::npos);
      // With one CR LF in the name, two CRs and two LFs mean there is also one lone CR and one
      // lone LF.
      EXPECT_EQ(std::count(offer.name.begin(), offer.name.end(), '\r'), 2);
      EXPECT_EQ(std::count(offer.name.begin(), offer.name.end(), '\n'), 2);
    } else if (offer.hostile == "bars") {
      EXPECT_NE(offer.name.find("||"), std::string::npos);
    } else if (offer.hostile == "long-title") {
      // The length is counted in GBK bytes.
      EXPECT_EQ(gbkName.size(), 600u);
    } else if (offer.hostile == "quotes") {
      EXPECT_NE(offer.details.find("|*|"), std::string::npos);
      EXPECT_NE(offer.details.find("&quot;"), std::string::npos);
      EXPECT_NE(offer.details.find("\"\xE7\x9B\xB4"), std::string::npos);  // a raw quote
    }
  }
}

// Lowercases a copy through unsigned char, because std::tolower needs non-negative values. The
// needle must already be lowercase. Matches may overlap, since the search restarts one byte after
// each hit: "aaa" holds "aa" twice.
int CountIgnoringCase(std::string text, std::string_view needle) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Each case sets some picture options on 48 offers and compares the result, offer by offer, with a
// catalog built with no options.
TEST(CatalogTest, PictureOptionsShapeEveryOfferAndLeaveTheRest) {
  const struct {
    const char* what;
    CatalogOptions options;
  } cases[] = {
      {"five main pictures", {.mainPictures = 5}},
      {"no main pictures", {.mainPictures = 0}},
      {"twenty description pictures", {.descriptionPictures = 20}},
      {"no description pictures", {.descriptionPictures = 0}},
      {"100 KB descriptions", {.descriptionKb = 100}},
      {"plain pictures", {.plainPictures = true}},
      {"all at once",
       {.mainPictures = 3, .descriptionPictures = 7, .descriptionKb = 8, .plainPictures = true}},
  };
  const Catalog mixed({.items = 48});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogOptions options = c.options;
    options.items = 48;
    const Catalog catalog(options);
    ASSERT_EQ(catalog.offers().size(), mixed.offers().size());
    bool missing = false, cjk = false, background = false;
    for (std::size_t i = 0; i < catalog.offers().size(); ++i) {
      const Offer& offer = catalog.offers()[i];
      const Offer& plain = mixed.offers()[i];
      SCOPED_TRACE(offer.offerId);
      // What the options do not touch stays as in the mixed catalog.
      EXPECT_EQ(offer.offerId, plain.offerId);
      EXPECT_EQ(offer.subject, plain.subject);
      EXPECT_EQ(offer.skuPictures.size(), plain.skuPictures.size());
      EXPECT_EQ(offer.retailPrice, plain.retailPrice);

      // A negative option leaves the count as the catalog without options has it.
      if (options.mainPictures >= 0) {
        EXPECT_EQ(offer.images.size(), static_cast<std::size_t>(options.mainPictures));
      } else {
        EXPECT_EQ(offer.images.size(), plain.images.size());
      }
      const std::size_t tags = options.descriptionPictures >= 0
                                   ? static_cast<std::size_t>(options.descriptionPictures)
                                   : plain.descriptionImages.size();
      EXPECT_EQ(offer.descriptionImages.size(), tags);
      // Each description picture appears as an escaped img tag, counted without regard to case.
      EXPECT_EQ(CountIgnoringCase(offer.details, "&lt;img "), static_cast<int>(tags));

      // For example, 100 KB requires at least 102400 bytes and fewer than 102600.
      const std::size_t least = static_cast<std::size_t>(options.descriptionKb) * 1024;
      EXPECT_GE(offer.details.size(), least);
      if (options.descriptionKb > 0) {
        EXPECT_LT(offer.details.size(), least + 200) << "padded far beyond the size asked for";
      }
      api::XmlDocument document;
      ASSERT_TRUE(document.LoadFromBytes(catalog.OfferAnswer(offer), true, true));
      // The padded description must still survive the answer document unchanged.
      EXPECT_EQ(document.GetNodeText(kOfferBase + "details"), Utf8ToGbk(offer.details));

      for (const auto* pictures :
           {&offer.images, &offer.descriptionImages, &offer.descriptionBackgrounds}) {
        for (const Picture& picture : *pictures) {
          missing |= picture.missing;
          cjk |= std::any_of(picture.url.begin(), picture.url.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
          const Picture* found =
              catalog.FindPicture(picture.host, Catalog::PictureFetchTarget(picture.url));
          ASSERT_NE(found, nullptr) << picture.url;
          EXPECT_EQ(found->role, picture.role);
        }
      }
      background |= !offer.descriptionBackgrounds.empty();
    }
    // Equality holds in both directions: plain pictures remove all three kinds of trouble, and
    // without that option at least one kind appears.
    EXPECT_EQ(!missing && !cjk && !background, options.plainPictures)
        << "missing " << missing << ", CJK " << cjk << ", background " << background;
  }
}

TEST(CatalogTest, CountsPicturesOfEachRole) {
  for (const CatalogOptions& options :
       {CatalogOptions{}, CatalogOptions{.mainPictures = 4, .descriptionPictures = 9},
        CatalogOptions{.descriptionPictures = 2, .plainPictures = true}}) {
    const Catalog catalog(options);
    // Indexed by role cast to int, which relies on role values running from 0 to kPictureRoleCount
    // - 1.
    int counted[kPictureRoleCount] = {};
    int missing[kPictureRoleCount] = {};
    auto add = [&](const Picture& picture, PictureRole role) {
      EXPECT_EQ(picture.role, role) << picture.url;
      ++counted[static_cast<int>(role)];
      missing[static_cast<int>(role)] += picture.missing ? 1 : 0;
    };
    for (const Offer& offer : catalog.offers()) {
      for (const Picture& picture : offer.images) add(picture, PictureRole::kMain);
      for (const Picture& picture : offer.descriptionImages) {
        add(picture, PictureRole::kDescription);
      }
      for (const Picture& picture : offer.descriptionBackgrounds) {
        add(picture, PictureRole::kBackground);
      }
      for (const SkuPicture& sku : offer.skuPictures) {
        const std::string host = sku.url.substr(7, sku.url.find('/', 7) - 7);
        const Picture* picture = catalog.FindPicture(host, Catalog::PictureFetchTarget(sku.url));
        ASSERT_NE(picture, nullptr) << sku.url;
        add(*picture, PictureRole::kSku);
      }
    }
    for (int role = 0; role < kPictureRoleCount; ++role) {
      const PictureTally tally = catalog.CountPictures(static_cast<PictureRole>(role));
      EXPECT_EQ(tally.pictures, counted[role]) << role;
      EXPECT_EQ(tally.missing, missing[role]) << role;
    }
    EXPECT_GT(counted[static_cast<int>(PictureRole::kDescription)], 0);
    // Missing description pictures appear exactly when plain pictures are not asked for.
    EXPECT_EQ(missing[static_cast<int>(PictureRole::kDescription)] > 0, !options.plainPictures);
  }
}

TEST(CatalogTest, PictureSizeOptionPadsEveryPictureAndKeepsItsType) {
  // Both catalogs use the same 50 percent sharing, so every address exists in both and only the
  // size differs.
  const Catalog catalog({.items = 24, .pictureKb = 100, .sharedDescriptionPercent = 50});
  const Catalog tiny({.items = 24, .sharedDescriptionPercent = 50});
  // Indexed by the PictureFormat value, so the order of these entries must follow that enum.
  static constexpr std::string_view kSignatures[] = {"\xFF\xD8\xFF", "\x89PNG\r\n\x1A\n", "GIF89a"};
  int served = 0;
  for (std::size_t i = 0; i < catalog.offers().size(); ++i) {
    const Offer& offer = catalog.offers()[i];
    std::vector<std::string> urls;
    for (const auto* pictures :
         {&offer.images, &offer.descriptionImages, &offer.descriptionBackgrounds}) {
      for (const Picture& picture : *pictures) urls.push_back(picture.url);
    }
    for (const SkuPicture& sku : offer.skuPictures) urls.push_back(sku.url);
    for (const std::string& url : urls) {
      SCOPED_TRACE(url);
      const std::string host = url.substr(7, url.find('/', 7) - 7);
      const Picture* picture = catalog.FindPicture(host, Catalog::PictureFetchTarget(url));
      const Picture* small = tiny.FindPicture(host, Catalog::PictureFetchTarget(url));
      ASSERT_NE(picture, nullptr);
      ASSERT_NE(small, nullptr) << "the size changes no address";
      const std::string bytes = Catalog::PictureBytes(*picture);
      EXPECT_EQ(bytes.size(), Catalog::PictureSize(*picture));
      // A missing picture has a size of 0 and serves no bytes, so the padding checks do not apply
      // to it.
      if (picture->missing) {
        EXPECT_TRUE(bytes.empty());
        continue;
      }
      ++served;
      EXPECT_EQ(bytes.size(), 100u * 1024);
      const std::string_view signature = kSignatures[static_cast<int>(picture->format)];
      EXPECT_EQ(bytes.substr(0, signature.size()), signature);
      // Padding keeps the small picture's bytes as they are and only grows them to 102400 bytes.
      EXPECT_EQ(bytes, PadPicture(Catalog::PictureBytes(*small), 100 * 1024))
          << "the same picture, padded";
    }
  }
  // More than 100 served pictures shows that the padding checks actually ran.
  EXPECT_GT(served, 100);
}

// Compares catalogs with 30 and 100 percent sharing against one whose shops have no pool. The
// offers and their main pictures stay the same; only the description pictures are drawn partly
// from each shop's pool of 10 to 20 pictures.
TEST(CatalogTest, SharedDescriptionPicturesComeFromEachShopsPool) {
  const Catalog own({.items = 48, .descriptionPictures = 20});
  for (const int percent : {30, 100}) {
    SCOPED_TRACE(percent);
    const Catalog catalog(
        {.items = 48, .descriptionPictures = 20, .sharedDescriptionPercent = percent});
    std::map<std::string, std::set<std::string>> offersOf;  // pool address -> offer ids
    for (const Shop& shop : catalog.shops()) {
      EXPECT_GE(shop.descriptionPool.size(), 10u);
      EXPECT_LE(shop.descriptionPool.size(), 20u);
      EXPECT_TRUE(own.shops()[static_cast<std::size_t>(shop.index)].descriptionPool.empty());
    }
    for (std::size_t i = 0; i < catalog.offers().size(); ++i) {
      const Offer& offer = catalog.offers()[i];
      const Offer& plain = own.offers()[i];
      const std::vector<Picture>& pool =
          catalog.shops()[static_cast<std::size_t>(offer.shop)].descriptionPool;
      EXPECT_EQ(offer.offerId, plain.offerId);
      EXPECT_EQ(offer.subject, plain.subject);
      ASSERT_EQ(offer.images.size(), plain.images.size());
      for (std::size_t k = 0; k < offer.images.size(); ++k) {
        EXPECT_EQ(offer.images[k].url, plain.images[k].url);
      }
      ASSERT_EQ(offer.descriptionImages.size(), 20u);
      int shared = 0;
      for (const Picture& picture : offer.descriptionImages) {
        const bool inPool = std::any_of(pool.begin(), pool.end(),
                                        [&](const Picture& p) { return p.url == picture.url; });
        if (inPool) {
          ++shared;
          offersOf[picture.url].insert(offer.offerId);
          EXPECT_FALSE(picture.missing);
          EXPECT_NE(offer.details.find(picture.url), std::string::npos) << "not in the description";
        } else {
          // A picture that is not from the pool is the offer's own, and its address contains the
          // offer id.
          EXPECT_NE(picture.url.find(offer.offerId), std::string::npos) << picture.url;
        }
        EXPECT_EQ(picture.role, PictureRole::kDescription);
      }
      // Integer arithmetic: 20 * 30 / 100 gives 6 shared pictures, and 100 percent gives all 20.
      EXPECT_EQ(shared, 20 * percent / 100);
    }
    // Many descriptions show the same few addresses.
    std::size_t most = 0;
    for (const auto& [url, offers] : offersOf) most = std::max(most, offers.size());
    // At least one pool address appears in three or more offers.
    EXPECT_GE(most, 3u);
    const PictureTally tally = catalog.CountPictures(PictureRole::kDescription);
    EXPECT_EQ(tally.pictures, 48 * 20);
    // Every offer still counts its 20 pictures (48 * 20 = 960), but shared addresses make the
    // number of distinct addresses smaller than in the catalog without pools.
    EXPECT_LT(tally.addresses, own.CountPictures(PictureRole::kDescription).addresses);
  }
}

}  // namespace
}  // namespace marrowfin::market
