/*
 * Tests the listing scanner, which looks through a GBK page with a table of layouts, takes the
 * first layout whose item pattern matches and turns each item match into a row of name, price,
 * address and id. Pages are written in UTF-8 from fragment helpers and converted to GBK before
 * each scan. Fixed pages check each of the four built-in layouts, id extraction, case-insensitive
 * matching and the pairing of prices with item matches by position. Custom tables check that a new
 * layout is one table row and that bad rows are refused. Random pages are scanned both by the
 * scanner and by std::regex with the same patterns, and the two results must be equal.
 */
#include "collect/listing_scanner.h"

#include <gtest/gtest.h>

#include <random>
// GCC 12 warns about its own <regex> when it is built with the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

#include "text/gbk.h"
#include "text/text.h"

namespace marrowfin::collect {
namespace {

using itemlist::ItemRow;

// Host passed to every Scan; expected kTaobaoItem addresses are spelled out by TaobaoAddress,
// which writes this same host.
constexpr const char* kTaobao = "item.taobao.com";

// Listing entries as the marketplace writes them, UTF-8.
std::string Ordinary(const std::string& link, const std::string& title) {
  // The exact whitespace ("\n\t" before the anchor, "\n\t\t<" after it) is part of the ordinary
  // item pattern, so changing it stops the match; the link is both the address and the source of
  // the id.
  return "<li>\n<div class=\"image\">\n\t<a href=\"" + link + "\" title=\"" + title +
         "\" target=\"_blank\">\n\t\t<img src=\"x.jpg\"></a>\n</div>\n";
}
// Eight spaces then a tab before "<em>", exactly as the ordinary price pattern requires.
std::string OrdinaryPrice(const std::string& price) {
  return "<div class=\"price\"><span class=\"yen\">&yen;</span>\n        \t<em>" + price +
         "</em></div>\n";
}
// The anchor's href follows its class with no other attribute between them; NewTmall adds one,
// which keeps its entries out of this layout.
std::string Wangpu(const std::string& link, const std::string& name) {
  return "<div class=\"detail\">\n<a class=\"item-name\" href=\"" + link + "\" target=\"_blank\">" +
         name + "</a>\n";
}
// Price fragment shared by the Wangpu and NewTmall layouts, so a page mixing them offers these
// prices to whichever layout wins.
std::string CPrice(const std::string& price) {
  return "<div class=\"attribute\"><span class=\"c-price\">" + price + "</span></div>\n";
}
// Title comes before the link, with two spaces between them, so group 1 is the name and group 2
// holds the id.
std::string ShopStreet(const std::string& title, const std::string& link) {
  return "<div class=\"item\">\n<a title=\"" + title + "\"  href=\"" + link +
         "\" target=\"_blank\"><img src=\"y.jpg\"></a>\n";
}
// Only the text before " 元" is captured as the price.
std::string ShopStreetPrice(const std::string& price) {
  return "<div class=\"price\"><strong>" + price + " 元</strong></div>\n";
}
// The data-spm attribute between class and href is absorbed by the ".*?" in the NewTmall pattern
// and is not allowed by the Wangpu one.
std::string NewTmall(const std::string& link, const std::string& name) {
  return "<dd class=\"detail\">\n<a class=\"item-name\" data-spm=\"d1\" href=\"" + link +
         "\" target=\"_blank\">" + name + "</a>\n";
}

// Uses the built-in table; ok() is checked on every call, so a broken table fails each test that
// scans.
ListingScan ScanUtf8(const std::string& utf8) {
  ListingScanner scanner;
  EXPECT_TRUE(scanner.ok());
  return scanner.Scan(text::Utf8ToGbk(utf8), kTaobao);
}

// Name and price are converted to GBK because rows carry page text as found; the address and id
// are ASCII and kept as given.
ItemRow Row(const char* name, const char* price, const std::string& address, const char* id) {
  return {text::Utf8ToGbk(name), text::Utf8ToGbk(price), address, id};
}

std::string TaobaoAddress(const std::string& id) {
  return "http://item.taobao.com/item.htm?id=" + id;
}

TEST(ListingScannerTest, OrdinaryTakesTheIdFromTheOfferLinkAndPairsPricesByPosition) {
  const std::string page =
      "<html>" + Ordinary("http://detail.1688.com/offer/12345.html", "纯棉T恤") +
      OrdinaryPrice("9.50") +
      // No "offer/" and ".html" in the link: no row, but the entry still takes the second price.
      Ordinary("http://detail.1688.com/item/777.htm", "没有编号") + OrdinaryPrice("1.00") +
      Ordinary("http://DETAIL.1688.COM/OFFER/678.HTML", "第三件") + OrdinaryPrice("3.00") +
      "</html>";
  const ListingScan scan = ScanUtf8(page);
  ASSERT_TRUE(scan.recognised);
  EXPECT_EQ(scan.layout, PageLayout::kOrdinary);
  // Every item match is counted, including the one that yields no row, so the third entry pairs
  // with the third price, "3.00".
  EXPECT_EQ(scan.itemMatches, 3);
  EXPECT_EQ(scan.priceMatches, 3);
  // The upper-case link shows that the "offer/" and ".html" markers are found regardless of case.
  EXPECT_EQ(scan.rows,
            (std::vector<ItemRow>{
                Row("纯棉T恤", "9.50", "http://detail.1688.com/offer/12345.html", "12345"),
                Row("第三件", "3.00", "http://DETAIL.1688.COM/OFFER/678.HTML", "678")}));
}

TEST(ListingScannerTest, WangpuIsTriedSecondAndSuppliesItsOwnPrices) {
  // An ordinary price on the page is not used: only the recognised layout's prices count.
  const std::string page =
      OrdinaryPrice("99.00") + Wangpu("http://item.taobao.com/item.htm?id=111", "连衣裙") +
      CPrice("25.00") + Wangpu("http://item.taobao.com/item.htm?uid=7&id=222", "半身裙") +
      CPrice("35.00");
  const ListingScan scan = ScanUtf8(page);
  ASSERT_TRUE(scan.recognised);
  // Ordinary is tried first but its item pattern finds nothing, so its lone price does not make it
  // win.
  EXPECT_EQ(scan.layout, PageLayout::kWangpu);
  // The lazy ".*?id=" stops at the first "id=", inside "uid=".
  EXPECT_EQ(scan.rows,
            (std::vector<ItemRow>{Row("连衣裙", "25.00", TaobaoAddress("111"), "111"),
                                  Row("半身裙", "35.00", TaobaoAddress("7&id=222"), "7&id=222")}));
}

TEST(ListingScannerTest, ShopStreetTakesTheIdFromTheSecondGroupAndTheNameFromTheFirst) {
  const std::string page = ShopStreet("毛衣", "http://item.taobao.com/item.htm?id=31") +
                           ShopStreetPrice("45.00") +
                           ShopStreet("围巾", "http://item.taobao.com/item.htm?id=32");
  const ListingScan scan = ScanUtf8(page);
  ASSERT_TRUE(scan.recognised);
  // Two item matches and one price: index 1 has no price, so the row keeps an empty price rather
  // than being dropped.
  EXPECT_EQ(scan.layout, PageLayout::kShopStreet);
  // Fewer prices than items: the trailing rows have none.
  EXPECT_EQ(scan.rows, (std::vector<ItemRow>{Row("毛衣", "45.00", TaobaoAddress("31"), "31"),
                                             Row("围巾", "", TaobaoAddress("32"), "32")}));
}

TEST(ListingScannerTest, NewTmallTakesTheIdBeforeTheFirstAmpersandAndSkipsIdsWithoutOne) {
  const std::string page =
      NewTmall("http://detail.tmall.com/item.htm?id=123&rn=x", "外套") + CPrice("88.00") +
      NewTmall("http://detail.tmall.com/item.htm?id=88888", "积分券") + CPrice("0.01") +
      NewTmall("http://detail.tmall.com/item.htm?id=456&a=1&b=2", "风衣") + CPrice("99.00") +
      CPrice("1.00");
  const ListingScan scan = ScanUtf8(page);
  ASSERT_TRUE(scan.recognised);
  EXPECT_EQ(scan.layout, PageLayout::kNewTmall);
  // The "88888" link has no "&", so its id is empty and it gives no row, yet it still consumes
  // price "0.01"; the third entry takes index 2, "99.00", and "1.00" stays unpaired while counting
  // in priceMatches.
  EXPECT_EQ(scan.itemMatches, 3);
  EXPECT_EQ(scan.priceMatches, 4);
  EXPECT_EQ(scan.rows, (std::vector<ItemRow>{Row("外套", "88.00", TaobaoAddress("123"), "123"),
                                             Row("风衣", "99.00", TaobaoAddress("456"), "456")}));
}

TEST(ListingScannerTest, TheFirstLayoutInOrderWinsOverALaterOne) {
  const std::string page = NewTmall("http://detail.tmall.com/item.htm?id=1&x", "天猫") +
                           Wangpu("http://item.taobao.com/item.htm?id=2", "旺铺") + CPrice("5");
  const ListingScan scan = ScanUtf8(page);
  ASSERT_TRUE(scan.recognised);
  // Wangpu precedes NewTmall in the table, so it wins even though the NewTmall entry comes first
  // on the page; the data-spm entry does not fit Wangpu, leaving one row.
  EXPECT_EQ(scan.layout, PageLayout::kWangpu);
  ASSERT_EQ(scan.rows.size(), 1u);
  EXPECT_EQ(scan.rows[0].offerId, "2");
}

TEST(ListingScannerTest, IgnoresCaseAndLetsTheWildcardCrossLines) {
  const std::string page =
      "<A CLASS=\"ITEM-NAME\" HREF=\"http://x/item.htm?ID=9\" "
      "TARGET=\"_BLANK\">第一行\r\n第二行</A>"
      "<SPAN CLASS=\"C-PRICE\">7</SPAN>";
  // Upper-case tags and "ID=" still match, and the name's wildcard runs across the "\r\n" between
  // the two lines.
  const ListingScan scan = ScanUtf8(page);
  ASSERT_TRUE(scan.recognised);
  EXPECT_EQ(scan.rows,
            (std::vector<ItemRow>{Row("第一行\r\n第二行", "7", TaobaoAddress("9"), "9")}));
}

TEST(ListingScannerTest, APageThatNoLayoutMatchesYieldsNothing) {
  for (const std::string& page :
       {std::string(), std::string("<html><body>no entries</body></html>"),
        // An entry without the target attribute matches no layout.
        std::string("<a class=\"item-name\" data-spm=\"d\" href=\"http://x/?id=1&y\">a</a>")}) {
    const ListingScan scan = ScanUtf8(page);
    EXPECT_FALSE(scan.recognised) << page;
    // With no layout recognised the row list stays empty, whether the page is empty, plain text or
    // a near miss.
    EXPECT_TRUE(scan.rows.empty()) << page;
  }
}

TEST(ListingScannerTest, LayoutLabelsAreTheProgramsOwn) {
  // Labels are GBK, as the page text is.
  EXPECT_EQ(PageLayoutLabel(PageLayout::kOrdinary), GBK("普通"));
  EXPECT_EQ(PageLayoutLabel(PageLayout::kWangpu), GBK("旺铺"));
  EXPECT_EQ(PageLayoutLabel(PageLayout::kShopStreet), GBK("店铺街"));
  EXPECT_EQ(PageLayoutLabel(PageLayout::kNewTmall), GBK("新天猫"));
}

// ---- the layout table -------------------------------------------------------------------------

// Two layouts that the marketplace does not have, each one row: the id cut from a link in group
// 2 that is also the address, and the id alone in group 1 with a Taobao address.
constexpr LayoutPatterns kLinkRow = {PageLayout::kOrdinary,
                                     "链接",
                                     "<li data-name=\"(.*?)\" data-link=\"(.*?)\">",
                                     "<b>(.*?)</b>",
                                     2,
                                     "item/",
                                     "/",
                                     1,
                                     AddressKind::kIdGroup};
// With null markers the whole id group is the id, and the address is built for Taobao from it.
constexpr LayoutPatterns kIdRow = {PageLayout::kWangpu,
                                   "编号",
                                   "<p id=\"(.*?)\">(.*?)</p>",
                                   "<i>(.*?)</i>",
                                   1,
                                   nullptr,
                                   nullptr,
                                   2,
                                   AddressKind::kTaobaoItem};

// Its id markers are not ASCII: they are matched as GBK, as the page is.
constexpr LayoutPatterns kMarkedRow = {PageLayout::kShopStreet,
                                       "标记",
                                       "<dd>(.*?)</dd><dt>(.*?)</dt>",
                                       "<s>(.*?)</s>",
                                       2,
                                       "编号：",
                                       "。",
                                       1,
                                       AddressKind::kTaobaoItem};

TEST(ListingScannerTest, ANewLayoutIsOneRowOfTheTable) {
  // Same two rows in both orders, so the winning layout depends on table order as well as on the
  // page.
  const LayoutPatterns both[] = {kLinkRow, kIdRow};
  const LayoutPatterns idFirst[] = {kIdRow, kLinkRow};
  const std::string linkPage =
      "<li data-name=\"鞋\" data-link=\"http://x/item/42/\"><b>3.5</b>"
      "<li data-name=\"帽\" data-link=\"http://x/shop/7\"><b>1</b>"
      "<li data-name=\"袜\" data-link=\"http://x/item/9/\">";
  // The second entry has an empty id, so it gives no row but still takes price "9".
  const std::string idPage = "<p id=\"77\">裙</p><i>8</i><p id=\"\">空</p><i>9</i>";
  struct Case {
    const char* what;
    std::span<const LayoutPatterns> layouts;
    std::string page;
    PageLayout layout;
    std::vector<ItemRow> rows;
  } cases[] = {
      {"id cut from the link group",
       both,
       linkPage,
       PageLayout::kOrdinary,
       // a link without "item/" gives no id; prices pair with the matches by position
       {Row("鞋", "3.5", "http://x/item/42/", "42"), Row("袜", "", "http://x/item/9/", "9")}},
      {"id alone in its group",
       both,
       idPage,
       PageLayout::kWangpu,
       {Row("裙", "8", TaobaoAddress("77"), "77")}},
      {"id markers in GBK",
       std::span<const LayoutPatterns>(&kMarkedRow, 1),
       "<dd>鞋</dd><dt>型号：1，编号：55。</dt><s>2</s>",
       PageLayout::kShopStreet,
       {Row("鞋", "2", TaobaoAddress("55"), "55")}},
      {"the first row that matches wins",
       idFirst,
       linkPage + idPage,
       PageLayout::kWangpu,
       {Row("裙", "8", TaobaoAddress("77"), "77")}},
      {"rows are tried in their order",
       both,
       idPage + linkPage,
       PageLayout::kOrdinary,
       {Row("鞋", "3.5", "http://x/item/42/", "42"), Row("袜", "", "http://x/item/9/", "9")}},
  };
  // Each case builds its own scanner from its span, so ok() is checked per table.
  for (const Case& c : cases) {
    ListingScanner scanner(c.layouts);
    ASSERT_TRUE(scanner.ok()) << c.what;
    const ListingScan scan = scanner.Scan(text::Utf8ToGbk(c.page), kTaobao);
    EXPECT_TRUE(scan.recognised) << c.what;
    EXPECT_EQ(scan.layout, c.layout) << c.what;
    EXPECT_EQ(scan.rows, c.rows) << c.what;
  }
}

TEST(ListingScannerTest, ARowThatNamesNoGroupIsRefused) {
  // A name group of 0 names no group; an id group past kMaxLayoutGroups is out of range.
  LayoutPatterns noName = kIdRow;
  noName.nameGroup = 0;
  LayoutPatterns idTooFar = kIdRow;
  idTooFar.idGroup = kMaxLayoutGroups + 1;
  for (const LayoutPatterns& row : {noName, idTooFar}) {
    const LayoutPatterns rows[] = {kLinkRow, row};
    // A single bad row makes the whole scanner refuse, even when the row before it is valid.
    EXPECT_FALSE(ListingScanner(rows).ok());
  }
  // The built-in table must pass the same checks.
  EXPECT_TRUE(ListingScanner(PageLayouts()).ok());
}

TEST(ListingScannerTest, TheTableHoldsTheFourLayoutsInTheirOrder) {
  const std::span<const LayoutPatterns> layouts = PageLayouts();
  // Table order decides which layout wins when several could match, so both the count and the
  // order are fixed.
  ASSERT_EQ(layouts.size(), static_cast<std::size_t>(kPageLayoutCount));
  const PageLayout order[] = {PageLayout::kOrdinary, PageLayout::kWangpu, PageLayout::kShopStreet,
                              PageLayout::kNewTmall};
  for (std::size_t i = 0; i < layouts.size(); ++i) EXPECT_EQ(layouts[i].layout, order[i]) << i;
}

// ---- the scan against an independent regular-expression engine ------------------------------

struct ReferenceLayout {
  PageLayout layout;
  // Item and price patterns in GBK ECMAScript form.
  std::string item;
  std::string price;
};

// The layout patterns in ECMAScript form: "[\s\S]" for a "." that matches line breaks too.
std::vector<ReferenceLayout> ReferenceLayouts() {
  // Every '.' becomes "[\s\S]", which is exact only because none of these patterns has a literal
  // dot; the result is converted to GBK so "元" matches the page bytes.
  auto ecma = [](std::string pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '.') {
        out += "[\\s\\S]";
      } else {
        out += pattern[i];
      }
    }
    return text::Utf8ToGbk(out);
  };
  return {
      {PageLayout::kOrdinary,
       ecma("<div class=\"image\">\n\t<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">\n\t\t<"),
       ecma("\">&yen;</span>\n        \t<em>(.*?)</em>")},
      {PageLayout::kWangpu,
       ecma("<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>"),
       ecma("<span class=\"c-price\">(.*?)</span>")},
      {PageLayout::kShopStreet, ecma("<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">"),
       ecma("<strong>(.*?) 元</strong>")},
      {PageLayout::kNewTmall,
       ecma("<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>"),
       ecma("<span class=\"c-price\">(.*?)</span>")},
  };
}

// Mirrors the scanner's rules: the first layout in table order whose item pattern matches, every
// item and price match counted, groups mapped per layout, rows without an id dropped, and prices
// paired by match index.
ListingScan ReferenceScan(const std::string& page) {
  ListingScan scan;
  for (const ReferenceLayout& layout : ReferenceLayouts()) {
    const std::regex item(layout.item, std::regex::ECMAScript | std::regex::icase);
    const std::regex price(layout.price, std::regex::ECMAScript | std::regex::icase);
    std::vector<std::smatch> items(std::sregex_iterator(page.begin(), page.end(), item),
                                   std::sregex_iterator());
    // A layout is chosen only by its item matches; price matches alone never select it.
    if (items.empty()) continue;
    std::vector<std::smatch> prices(std::sregex_iterator(page.begin(), page.end(), price),
                                    std::sregex_iterator());
    scan.recognised = true;
    scan.layout = layout.layout;
    scan.itemMatches = static_cast<int>(items.size());
    scan.priceMatches = static_cast<int>(prices.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string g1 = items[i][1];
      const std::string g2 = items[i][2];
      ItemRow row;
      switch (layout.layout) {
        case PageLayout::kOrdinary:
          // The link is the address; the id is the text between the markers, empty when they are
          // missing.
          row = {g2, "", g1, text::TextBetween(g1, "offer/", ".html")};
          break;
        case PageLayout::kWangpu:
          // Everything after the first "id=" up to the quote is the id, "&" included.
          row = {g2, "", TaobaoAddress(g1), g1};
          break;
        case PageLayout::kShopStreet:
          row = {g1, "", TaobaoAddress(g2), g2};
          break;
        // The id is the text before the first "&"; without one it is empty and the row is dropped
        // below.
        case PageLayout::kNewTmall: {
          const std::size_t amp = g1.find('&');
          const std::string id = amp == std::string::npos ? "" : g1.substr(0, amp);
          row = {g2, "", TaobaoAddress(id), id};
          break;
        }
      }
      if (row.offerId.empty()) continue;
      // Index i counts every match, dropped ones included, so a dropped entry still uses up its
      // price.
      if (i < prices.size()) row.price = prices[i][1];
      scan.rows.push_back(row);
    }
    // Once a layout has matched, later layouts are never tried.
    break;
  }
  return scan;
}

// A page of entry fragments of every layout, whole and broken, with noise in between.
std::string RandomPage(std::mt19937& rng) {
  // Returns a value from 0 to n - 1.
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Names with "&", a line break and nothing at all exercise empty groups and wildcards that run
  // across lines.
  const std::vector<std::string> names = {"T恤", "Shirt", "裙子&裤", "a\nb", ""};
  std::string page;
  // Between 4 and 17 fragments per page.
  const int pieces = 4 + pick(14);
  for (int k = 0; k < pieces; ++k) {
    // Three-digit ids, 100 to 999.
    const std::string id = std::to_string(100 + pick(900));
    const std::string& name = names[static_cast<std::size_t>(pick(5))];
    std::string piece;
    // Cases 0 to 7 are whole fragments, 8 to 11 broken or upper-case ones, and every other value
    // is noise, so most pages mix several layouts.
    switch (pick(13)) {
      case 0:
        piece = Ordinary("http://detail.1688.com/offer/" + id + ".html", name);
        break;
      case 1:
        piece = Ordinary("http://detail.1688.com/item/" + id, name);
        break;
      case 2:
        piece = OrdinaryPrice(id);
        break;
      case 3:
        piece = Wangpu("http://item.taobao.com/item.htm?id=" + id, name);
        break;
      case 4:
        piece = CPrice(id + ".5");
        break;
      case 5:
        piece = ShopStreet(name, "http://item.taobao.com/item.htm?id=" + id);
        break;
      case 6:
        piece = ShopStreetPrice(id);
        break;
      case 7:
        piece =
            NewTmall("http://detail.tmall.com/item.htm?id=" + id + (pick(2) ? "&rn=1" : ""), name);
        break;
      case 8:  // a start marker whose end never comes
        piece = "<a class=\"item-name\" href=\"http://x/?id=" + id + "\">" + name;
        break;
      case 9:
        // A ShopStreet entry that opens and never closes.
        piece = "<a title=\"" + name + "\"  href=\"";
        break;
      case 10:
        // A strong without " 元" and an upper-case c-price span left open, to tempt the price
        // patterns.
        piece = "<strong>" + id + "</strong><span class=\"C-PRICE\">";
        break;
      case 11:
        // An upper-case ordinary entry, which matches only through case-insensitive matching.
        piece = "<DIV CLASS=\"IMAGE\">\n\t<A HREF=\"http://detail.1688.com/OFFER/" + id +
                ".HTML\" TITLE=\"" + name + "\" TARGET=\"_BLANK\">\n\t\t<";
        break;
      default:
        piece = "<p>噪声 text " + id + "</p>\n";
        break;
    }
    page += piece;
  }
  // Converted once, so both engines see the same GBK bytes.
  return text::Utf8ToGbk(page);
}

TEST(ListingScannerTest, FindsWhatAnIndependentEngineFindsWithTheSamePatterns) {
  ListingScanner scanner;
  ASSERT_TRUE(scanner.ok());
  // A fixed seed makes every run build the same pages, so a failure repeats.
  std::mt19937 rng(20140403);
  int recognised = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string page = RandomPage(rng);
    const ListingScan expected = ReferenceScan(page);
    const ListingScan actual = scanner.Scan(page, kTaobao);
    // Pages are printed in UTF-8 so a failing case can be read.
    ASSERT_EQ(actual.recognised, expected.recognised) << text::GbkToUtf8(page);
    // When nothing is recognised only that flag is compared.
    if (!expected.recognised) continue;
    ++recognised;
    ASSERT_EQ(actual.layout, expected.layout) << text::GbkToUtf8(page);
    ASSERT_EQ(actual.itemMatches, expected.itemMatches) << text::GbkToUtf8(page);
    ASSERT_EQ(actual.priceMatches, expected.priceMatches) << text::GbkToUtf8(page);
    ASSERT_EQ(actual.rows, expected.rows) << text::GbkToUtf8(page);
  }
  // The pages are meant to exercise the layouts, not only the failures.
  EXPECT_GT(recognised, 200);
}

}  // namespace
}  // namespace marrowfin::collect
