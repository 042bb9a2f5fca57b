/*
 * Checks offer extraction: rules::CleanTitle, the price-range helpers and ExtractOffer, which
 * fills an OfferRecord from an offer answer as the package format's ExtractedFields ask. Load
 * wraps a body with OfferAnswer and parses it. With Business Assistant fields, ExtractOffer walks
 * productFeatureList, priceRanges, skuArray and skuPics/3216 out of the document while building
 * JSON-like texts with doubled quotes. The Taobao fields leave the document as it was. Text is
 * compared as GBK, so expected strings go through Utf8ToGbk too.
 */
#include "pipeline/stages/offer_extract.h"

#include <gtest/gtest.h>

#include <string>

#include "api/xml_document.h"
#include "package/package_format.h"
#include "rules/title_rules.h"
#include "support/offer_answer.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

using testing::OfferAnswer;
using text::Utf8ToGbk;

// The fields each package format asks extraction for.
const package::ExtractedFields kTaobaoFields =
    package::FormatOf(package::PackageKind::kTaobaoAssistant).extractedFields;
// With these fields retailPrice stays empty in the record and its amount goes into featureMap
// under 8021 instead.
const package::ExtractedFields kAssistantFields =
    package::FormatOf(package::PackageKind::kBusinessAssistant).extractedFields;

// Fails the calling test if the answer does not parse, but still returns the document.
api::XmlDocument Load(const std::string& offerBody) {
  api::XmlDocument document;
  EXPECT_TRUE(document.LoadFromBytes(std::string_view(OfferAnswer(offerBody)), true, true));
  return document;
}

struct TitleCase {
  const char* subject;
  const char* title;
};

TEST(CleanTitleTest, ReplacesInOrderWithoutTrimming) {
  // Trace of the first case: "&amp;" becomes a space, giving "a amp;b", then "amp;" is removed,
  // giving "a b". In "★包邮*正品|T恤" only "*" and "|" become spaces.
  const TitleCase cases[] = {
      {"a&amp;amp;b", "a b"},  // "&amp;" leaves "amp;" behind, which goes next
      {"a&amp;b", "a b"},
      {"amp;x", "x"},
      {"Kid&apos;s", "Kid's"},
      {"<>?", "   "},  // only replaced characters: spaces, not empty
      {"★包邮*正品|T恤", "★包邮 正品 T恤"},
      {" 前后 ", " 前后 "},
      {"", ""},
      {"&amp;apos;", " apos;"},  // "&amp;" goes first, so no "&apos;" is left
  };
  for (const TitleCase& c : cases) {
    EXPECT_EQ(rules::CleanTitle(Utf8ToGbk(c.subject)), Utf8ToGbk(c.title)) << c.subject;
  }
}

// Each of the three marker characters becomes a space, giving three spaces between x and y.
TEST(CleanTitleTest, NeverLeavesTheFieldMarker) { EXPECT_EQ(rules::CleanTitle("x|*|y"), "x   y"); }

TEST(CleanTitleTest, KeepsTwoByteCharactersWhoseSecondByteLooksLikeABar) {
  // GBK 0xD5 0x7C is one character; its second byte is not a "|".
  const std::string subject = "\xD5\x7C|";
  // CleanTitle steps over GBK two-byte characters as units: the 0x7C inside one is kept, and only
  // the bar standing alone is replaced.
  EXPECT_EQ(rules::CleanTitle(subject), "\xD5\x7C ");
}

struct RangeCase {
  const char* range;
  const char* minimum;
};

TEST(PriceRangeTest, MinimumQuantity) {
  // From the cases: with a "≥", the text after the last one; otherwise with a "-", the text before
  // it; with neither, empty. So "-≥5" gives 5 and "-5" gives nothing.
  const RangeCase cases[] = {
      {"1-9", "1"}, {"10-99", "10"}, {"≥100", "100"}, {"100", ""},
      {"-5", ""},   {"-≥5", "5"},    {"≥2≥3", "3"},   {"", ""},
  };
  for (const RangeCase& c : cases) {
    EXPECT_EQ(PriceRangeMinimum(Utf8ToGbk(c.range)), Utf8ToGbk(c.minimum)) << c.range;
  }
}

TEST(PriceRangeTest, RecordText) {
  // Each "quantity,,price;" becomes "quantity:price`" and the whole is quoted: "1,,13.50;" gives
  // "1:13.50`". An empty quantity gives ":5`", and empty input gives just the quotes.
  EXPECT_EQ(PriceRangeRecordText("1,,13.50;10,,12.50;"), "\"1:13.50`10:12.50`\"");
  EXPECT_EQ(PriceRangeRecordText(",,5;"), "\":5`\"");
  EXPECT_EQ(PriceRangeRecordText(""), "\"\"");
}

// The third range "50" has no "-" or "≥", so its minimum is empty. Child M has no price and an
// empty retailPrice. The black skuArray has no children and carries its own specId and price.
const char kFullOffer[] =
    "<subject>T恤 &amp;amp; 短袖*男</subject><amount>5000</amount>"
    "<productUnitWeight>0.25</productUnitWeight><unit>件</unit>"
    "<amountOnSale>4800</amountOnSale><postCategryId>1031918</postCategryId>"
    "<sendGoodsId>1</sendGoodsId><freightTemplateId>3061840</freightTemplateId>"
    "<termOfferProcess>-1</termOfferProcess>"
    "<retailPrice><amount>25.00</amount><currency>CNY</currency></retailPrice>"
    "<details>&lt;p&gt;x&lt;/p&gt;</details>"
    "<imageList><originalImageURI>http://p/1.jpg</originalImageURI></imageList>"
    "<imageList><originalImageURI>http://p/2.jpg</originalImageURI></imageList>"
    "<productFeatureList><fid>287</fid><name>材质</name><value>纯棉</value></productFeatureList>"
    "<productFeatureList><fid>2176</fid><value>其他</value></productFeatureList>"
    "<priceRanges><range>1-9</range><price>13.50</price></priceRanges>"
    "<priceRanges><range>≥10</range><price>12.50</price></priceRanges>"
    "<priceRanges><range>50</range><price>11</price></priceRanges>"
    "<skuArray><fid>3216</fid><value>红色</value>"
    "<children><fid>450</fid><value>S</value><specId>a1</specId><price>12.50</price>"
    "<retailPrice>25.00</retailPrice><canBookCount>22</canBookCount><saleCount>1</saleCount>"
    "</children>"
    "<children><fid>450</fid><value>M</value><specId>a2</specId>"
    "<retailPrice></retailPrice><canBookCount>23</canBookCount><saleCount>2</saleCount>"
    "</children></skuArray>"
    "<skuArray><fid>3216</fid><value>黑色</value><specId>b1</specId><price>9</price>"
    "<canBookCount>5</canBookCount><saleCount>7</saleCount></skuArray>"
    "<skuPics><3216><红色>http://p/red.jpg</红色></3216><3216><黑色>http://p/k.jpg</黑色>"
    "<x>y</x></3216></skuPics>";

TEST(ExtractOfferTest, TaobaoPackageReadsTheCommonFieldsAndThePrice) {
  api::XmlDocument document = Load(kFullOffer);
  const package::OfferRecord record = ExtractOffer(document, kTaobaoFields);
  // The parser turns "&amp;amp;" into "&amp;", which CleanTitle makes one space between the two
  // existing ones, and "*" becomes a space.
  EXPECT_EQ(record.title, Utf8ToGbk("T恤   短袖 男"));
  EXPECT_EQ(record.amount, "5000");
  EXPECT_EQ(record.productUnitWeight, "0.25");
  EXPECT_EQ(record.retailPrice, "25.00");
  EXPECT_EQ(record.featureMap, "");
  EXPECT_EQ(record.skuList, "");
  // The Taobao package walks nothing: the repeated elements stay.
  EXPECT_NE(document.CountChildren("rsp/Responses/Response/Result/result/toReturn/skuArray"), 0);
}

TEST(ExtractOfferTest, TheWholesalePriceIsTheFirstRangesAndRemovesNothing) {
  const std::string ranges = "rsp/Responses/Response/Result/result/toReturn/priceRanges";
  package::ExtractedFields fields = kTaobaoFields;
  // Only the flag is added; everything else stays as the Taobao format asks.
  fields.wholesalePrice = true;
  api::XmlDocument document = Load(kFullOffer);
  const package::OfferRecord record = ExtractOffer(document, fields);
  EXPECT_EQ(record.wholesalePrice, "13.50");
  EXPECT_EQ(record.retailPrice, "25.00");
  // The price node is still there, so reading the wholesale price removed nothing.
  EXPECT_EQ(document.GetNodeText(ranges + "/price"), "13.50");
  // Read before the Business Assistant fields walk the ranges away.
  fields.businessAssistant = true;
  api::XmlDocument both = Load(kFullOffer);
  const package::OfferRecord walked = ExtractOffer(both, fields);
  EXPECT_EQ(walked.wholesalePrice, "13.50");
  // "1-9" gives 1:13.50, "≥10" gives 10:12.50, and "50" gives :11.
  EXPECT_EQ(walked.priceRangeText, "\"1:13.50`10:12.50`:11`\"");
  // Without ranges there is no wholesale price; without the flag it is not read.
  api::XmlDocument none = Load("<subject>x</subject>");
  EXPECT_EQ(ExtractOffer(none, fields).wholesalePrice, "");
  api::XmlDocument unread = Load(kFullOffer);
  EXPECT_EQ(ExtractOffer(unread, kTaobaoFields).wholesalePrice, "");
}

TEST(ExtractOfferTest, BusinessAssistantStructures) {
  api::XmlDocument document = Load(kFullOffer);
  const package::OfferRecord record = ExtractOffer(document, kAssistantFields);
  EXPECT_EQ(record.retailPrice, "");
  // Features map fid to value in order. Then come 4341 with the ranges as minimum,,price; text,
  // 1459 with the unit and 8021 with the retail amount.
  EXPECT_EQ(record.featureMap,
            Utf8ToGbk("{\"\"287\"\":\"\"纯棉\"\",\"\"2176\"\":\"\"其他\"\","
                      "\"\"4341\"\":\"\"1,,13.50;10,,12.50;,,11;\"\",\"\"1459\"\":\"\"件\"\","
                      "\"\"8021\"\":\"\"25.00\"\"}"));
  EXPECT_EQ(record.priceRangeText, "\"1:13.50`10:12.50`:11`\"");
  // One entry per child, joining the parent's 3216 value with the child's 450 value; a childless
  // skuArray gives one entry of its own. A missing price or empty retailPrice prints 0.0000,
  // canBookCount becomes amountOnSale, and numbers stay unquoted. Each entry ends in a comma, even
  // before "]".
  EXPECT_EQ(record.skuList,
            Utf8ToGbk("[{\"\"specAttributes\"\":{\"\"3216\"\":\"\"红色\"\",\"\"450\"\":\"\"S\"\"},"
                      "\"\"specId\"\":\"\"a1\"\",\"\"price\"\":12.50,\"\"retailPrice\"\":25.00,"
                      "\"\"amountOnSale\"\":22,\"\"saleCount\"\":1},"
                      "{\"\"specAttributes\"\":{\"\"3216\"\":\"\"红色\"\",\"\"450\"\":\"\"M\"\"},"
                      "\"\"specId\"\":\"\"a2\"\",\"\"price\"\":0.0000,\"\"retailPrice\"\":0.0000,"
                      "\"\"amountOnSale\"\":23,\"\"saleCount\"\":2},"
                      "{\"\"specAttributes\"\":{\"\"3216\"\":\"\"黑色\"\"},"
                      "\"\"specId\"\":\"\"b1\"\",\"\"price\"\":9,\"\"retailPrice\"\":0.0000,"
                      "\"\"amountOnSale\"\":5,\"\"saleCount\"\":7},]"));
  // One pair per 3216 element; the "<x>" element in the second is not in the map.
  EXPECT_EQ(record.skuPictureMap,
            Utf8ToGbk("{\"\"3216\"\":[{\"\"红色\"\":\"\"http://p/red.jpg\"\"},"
                      "{\"\"黑色\"\":\"\"http://p/k.jpg\"\"},]}"));
  EXPECT_EQ(record.amountOnSale, "4800");
  EXPECT_EQ(record.postCategryId, "1031918");
  EXPECT_EQ(record.sendGoodsId, "1");
  EXPECT_EQ(record.freightTemplateId, "3061840");
  EXPECT_EQ(record.termOfferProcess, "-1");

  const std::string base = "rsp/Responses/Response/Result/result/toReturn/";
  // found is preset to -1, so a 0 shows the count was written and each walked path has no children
  // left.
  for (const char* walked : {"productFeatureList", "priceRanges", "skuArray", "skuPics/3216"}) {
    int found = -1;
    document.CountChildren(base + walked, &found);
    EXPECT_EQ(found, 0) << walked;
  }
  // Elements outside the walk stay, and details keeps its escaped text.
  EXPECT_EQ(document.GetNodeText(base + "imageList/originalImageURI"), "http://p/1.jpg");
  EXPECT_EQ(document.GetNodeText(base + "details"), "&lt;p&gt;x&lt;/p&gt;");
}

TEST(ExtractOfferTest, EmptyStructuresWithoutTheirElements) {
  api::XmlDocument document = Load("<subject>x</subject>");
  const package::OfferRecord record = ExtractOffer(document, kAssistantFields);
  // Without their elements the structures keep their empty forms, and featureMap keeps 4341, 1459
  // and 8021 with empty values.
  EXPECT_EQ(record.skuList, "[]");
  EXPECT_EQ(record.skuPictureMap, "{\"\"3216\"\":[]}");
  EXPECT_EQ(record.priceRangeText, "\"\"");
  EXPECT_EQ(record.featureMap,
            "{\"\"4341\"\":\"\"\"\",\"\"1459\"\":\"\"\"\",\"\"8021\"\":\"\"\"\"}");
}

TEST(ExtractOfferTest, ARepeatedElementWithoutChildrenEndsItsWalk) {
  // The first priceRanges has no children, which stops the walk before the second one is read.
  api::XmlDocument document = Load(
      "<priceRanges></priceRanges><priceRanges><range>1-2</range><price>3</price></priceRanges>");
  EXPECT_EQ(ExtractOffer(document, kAssistantFields).priceRangeText, "\"\"");
}

TEST(ExtractOfferTest, AnErrorAnswerGivesEmptyFields) {
  api::XmlDocument document;
  document.LoadFromBytes(std::string_view("<error><code>1</code><msg>bad</msg></error>"));
  // An error answer with no toReturn gives a default record for the Taobao fields. An empty
  // document with Business Assistant fields still gives the structures' empty forms.
  EXPECT_EQ(ExtractOffer(document, kTaobaoFields), package::OfferRecord{});
  api::XmlDocument empty;
  empty.LoadFromBytes(std::string_view(""));
  package::OfferRecord expected;
  expected.skuList = "[]";
  expected.skuPictureMap = "{\"\"3216\"\":[]}";
  expected.priceRangeText = "\"\"";
  expected.featureMap = "{\"\"4341\"\":\"\"\"\",\"\"1459\"\":\"\"\"\",\"\"8021\"\":\"\"\"\"}";
  EXPECT_EQ(ExtractOffer(empty, kAssistantFields), expected);
}

TEST(ExtractOfferTest, TheSecondItemOfADocumentCarriesNothingOfTheFirst) {
  api::XmlDocument document = Load(kFullOffer);
  ExtractOffer(document, kAssistantFields);
  // The same document object is loaded again; nothing from the first item may reach the second.
  document.LoadFromBytes(std::string_view(OfferAnswer(
      "<subject>b</subject><priceRanges><range>≥3</range><price>1</price></priceRanges>")));
  const package::OfferRecord second = ExtractOffer(document, kAssistantFields);
  // "≥3" gives minimum 3 with price 1.
  EXPECT_EQ(second.priceRangeText, "\"3:1`\"");
  EXPECT_EQ(second.skuList, "[]");
  EXPECT_EQ(second.skuPictureMap, "{\"\"3216\"\":[]}");
  // Feature 287 belonged only to the first item.
  EXPECT_EQ(second.featureMap.find("287"), std::string::npos);
}

}  // namespace
}  // namespace marrowfin::pipeline
