/*
 * Checks the pure address and page-text helpers: sorting a typed list address into a kind and key,
 * trimming blanks left by typing or pasting, cutting the host, pulling page and item counts out of
 * GBK page text, mapping mode texts both ways and building listing page addresses. Two suites are
 * parameterised, so each row is checked as its own test. Most assertions stream the input address,
 * so a failure names the row that caused it.
 */
#include "collect/address.h"

#include <gtest/gtest.h>

#include <string>

#include "text/gbk.h"

namespace marrowfin::collect {
namespace {

// The listKind values as these rows use them: 0 for no list, 1 for a scid, 2 for a catId or a
// category path, and 3 for an address paged as typed (an offerlist path or keywords).
struct ClassifyCase {
  const char* address;
  int listKind;
  const char* listKey;
};

class ClassifyListAddressTest : public ::testing::TestWithParam<ClassifyCase> {};

// Forms are tested in a fixed order, and a later match replaces an earlier one. That is why a
// category path before a scid, and a catId after a scid, both end as kind 2.
TEST_P(ClassifyListAddressTest, LaterTestsOverwriteEarlierOnes) {
  const ListAddress result = ClassifyListAddress(GetParam().address);
  EXPECT_EQ(result.listKind, GetParam().listKind) << GetParam().address;
  EXPECT_EQ(result.listKey, GetParam().listKey) << GetParam().address;
}

// The kind comes from a case-sensitive "scid=" anywhere, but the key is only cut from between
// "&scid=" and the next "&". So "?scid=777&" and a trailing "&scid=777" keep kind 1 with an empty
// key. "&Scid=5&scid=777&" yields "5", because the cut ignores case and takes the first match. "
// 42 " is trimmed to "42".
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyListAddressTest,
    ::testing::Values(
        ClassifyCase{"http://shopa.1688.com/search.htm?&search=y&scid=777&viewType=grid", 1, "777"},
        // The scid counts only between two "&".
        ClassifyCase{"http://shopa.1688.com/search.htm?scid=777&viewType=grid", 1, ""},
        ClassifyCase{"http://shopa.1688.com/search.htm?&search=y&scid=777", 1, ""},
        // The key is cut without regard to case, the test for it is case-sensitive.
        ClassifyCase{"http://shopa.1688.com/search.htm?&SCID=777&x=1", 0, ""},
        ClassifyCase{"http://shopa.1688.com/search.htm?&Scid=5&scid=777&", 1, "5"},
        ClassifyCase{"http://shopa.1688.com/search.htm?&scid= 42 &", 1, "42"},
        ClassifyCase{"http://shopa.1688.com/search.htm?&search=y&catId=88&viewType=grid", 2, "88"},
        ClassifyCase{"http://shopa.1688.com/category-1234.htm", 2, "1234"},
        ClassifyCase{"http://shopa.1688.com/category-.htm", 2, ""},
        // A category path after a scid overwrites it; a catId with an empty key too.
        ClassifyCase{"http://shopa.1688.com/category-55.htm?&scid=9&", 2, "55"},
        ClassifyCase{"http://shopa.1688.com/s.htm?&scid=9&catId=1", 2, ""},
        ClassifyCase{"http://shopa.1688.com/page/offerlist_77.htm?tradenumFilter=false", 3,
                     "http://shopa.1688.com/page/offerlist_77.htm?tradenumFilter=false"},
        // Keywords win over a scid, even a good one; the key is the trimmed address.
        ClassifyCase{"  http://s.1688.com/selloffer/offer_search.htm?keywords=tee&scid=1&n=y ", 3,
                     "http://s.1688.com/selloffer/offer_search.htm?keywords=tee&scid=1&n=y"},
        ClassifyCase{"http://shopa.1688.com/", 0, ""}));

// Blanks are stripped only at the two ends, and the two-byte blank pair counts only when it is a
// whole character. In "\xB0\xA1\xA1" the first A1 is the second byte of a character, so nothing is
// trimmed. A lone lead byte such as 0x80 is kept, while the space after it is removed.
TEST(TrimAddressTest, DropsTheBlanksThatTypingOrPastingLeaves) {
  const std::string fullWidth = "\xA1\xA1";
  const std::string east = "\x96|";  // a character whose second byte is a bar
  struct Case {
    std::string typed;
    std::string trimmed;
  } cases[] = {
      {"http://a/", "http://a/"},
      {"  http://a/ ", "http://a/"},
      {"\thttp://a/\t", "http://a/"},
      {"http://a/\r\n", "http://a/"},
      {"\nhttp://a/\r", "http://a/"},
      {fullWidth + "http://a/" + fullWidth, "http://a/"},
      {" \t" + fullWidth + "\r\nhttp://a/?k=b c\r\n \t" + fullWidth, "http://a/?k=b c"},
      {" \t\r\n" + fullWidth, ""},
      {"", ""},
      // blanks inside stay; an A1 A1 made of a second byte and a lone A1 is no blank
      {"http://a/\tb", "http://a/\tb"},
      {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},
      {"x" + east + " ", "x" + east},
      {"\x80 ", "\x80"},
  };
  // Each failure prints the typed input, so the failing row can be seen.
  for (const Case& c : cases) EXPECT_EQ(TrimAddress(c.typed), c.trimmed) << c.typed;
}

TEST(HostOfTest, CutsBetweenTheSchemeAndTheNextSlash) {
  EXPECT_EQ(HostOf("http://shopa.1688.com/page/offerlist.htm"), "shopa.1688.com");
  EXPECT_EQ(HostOf("HTTP://ShopA.1688.com/x"), "ShopA.1688.com");
  EXPECT_EQ(HostOf("http:// shopa.1688.com /x"), "shopa.1688.com");
  // There is no slash after the host, so the result is empty.
  EXPECT_EQ(HostOf("http://shopa.1688.com"), "");
  EXPECT_EQ(HostOf("shopa.1688.com/"), "");
  // Links pasted from a browser.
  EXPECT_EQ(HostOf("https://shopa.1688.com/page/offerlist.htm"), "shopa.1688.com");
  EXPECT_EQ(HostOf("HTTPS://shopa.1688.com/"), "shopa.1688.com");
  // HostOf does not trim its input itself: the scheme must start the string, so a leading blank
  // gives an empty host.
  EXPECT_EQ(HostOf(" https://shopa.1688.com/"), "");
}

// The page-count em is matched without regard to case and returned untrimmed, but only when the
// page text follows its closing tag. The short pager's b text is the fallback, and the page count
// wins when both are present.
TEST(PageCountTextTest, TakesThePageCountOrTheShortPagerUntrimmed) {
  EXPECT_EQ(PageCountText(GBK("共<em class=\"page-count\">7</em>页")), "7");
  EXPECT_EQ(PageCountText(GBK("<EM CLASS=\"PAGE-COUNT\"> 7 </EM>页")), " 7 ");
  EXPECT_EQ(PageCountText("<b class=\"ui-page-s-len\">3</b>"), "3");
  EXPECT_EQ(PageCountText(GBK("<em class=\"page-count\">2</em>页<b class=\"ui-page-s-len\">3</b>")),
            "2");
  // Without the closing page text after </em>, there is no page count and no pager, so the result
  // is empty.
  EXPECT_EQ(PageCountText(GBK("<em class=\"page-count\">2</em>")), "");
  EXPECT_EQ(PageCountText(""), "");
}

// Both counts are trimmed, and each needs its trailing text. The search count also needs "</span>"
// right before "</em>", so the plain "<em>12</em>" form gives "".
TEST(CountTextTest, TakesTheOfferCountAndTheSearchCountTrimmed) {
  EXPECT_EQ(OfferCountText(GBK("共<em class=\"offer-count\"> 36 </em>条")), "36");
  EXPECT_EQ(OfferCountText(GBK("共<em class=\"offer-count\">36</em>")), "");
  EXPECT_EQ(SearchCountText(GBK("共搜索到<em>12</span></em>个符合条件的产品")), "12");
  EXPECT_EQ(SearchCountText(GBK("共搜索到<em>0</span></em>个符合条件的产品")), "0");
  EXPECT_EQ(SearchCountText(GBK("共搜索到<em>12</em>个符合条件的产品")), "");
}

TEST(CollectModeTest, ReadsTheThreeModeTexts) {
  EXPECT_EQ(CollectModeFromText(GBK("单品")), CollectMode::kItem);
  EXPECT_EQ(CollectModeFromText(GBK("列表")), CollectMode::kList);
  EXPECT_EQ(CollectModeFromText(GBK("店铺")), CollectMode::kShop);
  EXPECT_EQ(CollectModeFromText(""), CollectMode::kNone);
  // Only an exact match counts: a trailing space gives kNone.
  EXPECT_EQ(CollectModeFromText(GBK("店铺 ")), CollectMode::kNone);
  // The round trip shows that CollectModeText and CollectModeFromText agree for every real mode.
  for (CollectMode mode : {CollectMode::kItem, CollectMode::kList, CollectMode::kShop}) {
    EXPECT_EQ(CollectModeFromText(CollectModeText(mode)), mode);
  }
}

// A ListingTarget here is brace-built from mode, host, list kind and list key, in that order.
struct PageAddressCase {
  ListingTarget target;
  int page;
  const char* address;
};

class ListingPageAddressTest : public ::testing::TestWithParam<PageAddressCase> {};

TEST_P(ListingPageAddressTest, BuildsThePageAddressOfTheModeAndKind) {
  EXPECT_EQ(ListingPageAddress(GetParam().target, GetParam().page), GetParam().address);
}

// Shops page "/page/offerlist.htm?&pageNum=N" and ignore the list fields. List kinds 1 and 2 build
// a search.htm address with scid or catId, then grid view, hot-sell order and the page number.
// Kind 3 appends "&pageNum=N" to the stored key. List kind 0, item mode and kNone all give "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingPageAddressTest,
    ::testing::Values(
        PageAddressCase{{CollectMode::kShop, "shopa.1688.com", 0, ""},
                        12,
                        "http://shopa.1688.com/page/offerlist.htm?&pageNum=12"},
        // A shop ignores whatever a list left behind.
        PageAddressCase{{CollectMode::kShop, "shopa.1688.com", 3, "x"},
                        1,
                        "http://shopa.1688.com/page/offerlist.htm?&pageNum=1"},
        PageAddressCase{{CollectMode::kList, "shopa.1688.com", 1, "777"},
                        2,
                        "http://shopa.1688.com/search.htm?&search=y&scid=777&viewType=grid&"
                        "orderType=_hotsell&pageNum=2"},
        PageAddressCase{{CollectMode::kList, "shopa.1688.com", 2, "88"},
                        3,
                        "http://shopa.1688.com/search.htm?&search=y&catId=88&viewType=grid&"
                        "orderType=_hotsell&pageNum=3"},
        PageAddressCase{{CollectMode::kList, "s.1688.com", 3, "http://s.1688.com/s?keywords=a"},
                        10,
                        "http://s.1688.com/s?keywords=a&pageNum=10"},
        PageAddressCase{{CollectMode::kList, "shopa.1688.com", 0, ""}, 1, ""},
        PageAddressCase{{CollectMode::kItem, "shopa.1688.com", 0, ""}, 1, ""},
        PageAddressCase{{CollectMode::kNone, "shopa.1688.com", 1, "7"}, 1, ""}));

TEST(TaobaoItemAddressTest, IsTheItemPageOfTheId) {
  EXPECT_EQ(TaobaoItemAddress("item.taobao.com", "123"), "http://item.taobao.com/item.htm?id=123");
}

}  // namespace
}  // namespace marrowfin::collect
