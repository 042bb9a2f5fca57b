/*
 * Tests the tab-separated package: its fixed header, the 25-field record FormatAssistantRecord
 * builds from an OfferRecord, and the file WriteAssistantPackage writes. A record wraps quoted
 * values in |*| markers. Appending it to a PackageBody turns those markers into plain quotes. The
 * written file holds the FF FE byte order mark, then header and records as UTF-16LE, then two zero
 * bytes. The file tests each get a fresh temporary folder.
 */
#include "package/assistant_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/utf16.h"
#include "text/gbk.h"

namespace marrowfin::package {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::Utf8ToUtf16Le;

// Three lines in UTF-8: an identification line, the 25 column names and their 25 captions. The
// expected header is this text as UTF-16LE after the byte order mark.
const std::string kHeaderUtf8 =
    "appname:alizhuli;version:6.2.9.11627;loginid:kvr\n"
    "offerId\tsubject\tpostCategryId\timageList\tsendGoodsAddressId\tfreightTemplateId\t"
    "termOfferProcess\tdetails\tdetails(sub)\tproductFeatureList\tcustomizedFeatureList\tskuArray\t"
    "skuPics\tproductUnitWeight\tamount\tamountOnSale\tpriceRanges\tunitPrice\t"
    "isSupportOnlineTrade\tisSupportMix\tisSkuOffer\tisSkuTradeSupported\tisProcessingOffer\t"
    "isPicAuthOffer\tisPriceAuthOffer\n"
    "产品ID\t标题\t类目\t产品图片\t发货地址\t运费设置\t有效期\t产品详情\t产品详情（sub）\t产品属性"
    "\t"
    "自定义类目属性\tSKU属性\tSKU图片\t单位重量\t供货总量\t可售数量\t价格区间\t单价\t是否支持网上交"
    "易\t"
    "是否支持混批\t是否SKU信息\t是否规格报价\t是否加工定制\t是否图片授权\t是否价格授权\n";

// Values already in package form: title and description are GBK, the description keeps a TAB and
// doubled quotes, and the price ranges bring their own enclosing quotes. retailPrice is left
// unset.
OfferRecord SampleRecord() {
  OfferRecord record;
  record.offerId = "30000007919";
  record.title = text::Utf8ToGbk("红色 T恤");
  record.postCategryId = "1031911";
  record.pictureField = "0123456789abcdef0123456789abcdef:1:0:|;";
  record.sendGoodsId = "2";
  record.freightTemplateId = "0";
  record.termOfferProcess = "1";
  record.description = text::Utf8ToGbk("<p>a\tb，\"\"c\"\"</p>");
  record.featureMap = "{\"\"4341\"\":\"\"1,,9.00;\"\"}";
  record.skuList = "[]";
  record.skuPictureMap = "{\"\"3216\"\":[]}";
  record.productUnitWeight = "0.25";
  record.amount = "5000";
  record.amountOnSale = "300";
  record.priceRangeText = "\"1:9.00`\"";
  return record;
}

TEST(AssistantPackageTest, HeaderIsTheFixedUtf16Text) {
  const std::string expected = std::string("\xFF\xFE", 2) + Utf8ToUtf16Le(kHeaderUtf8);
  // 1086 bytes is the 2-byte mark plus 2 bytes for each of the text's 542 UTF-16 units. This holds
  // because no character here needs a surrogate pair.
  ASSERT_EQ(expected.size(), 1086u);
  EXPECT_EQ(AssistantPackageHeader(), expected);
}

TEST(AssistantPackageTest, RecordHasTwentyFiveFieldsInOrder) {
  // The GBK record is turned back into UTF-8 so the expected text can be written with readable
  // literals.
  const std::string record = text::GbkToUtf8(FormatAssistantRecord(SampleRecord()));
  const std::string m = "|*|";
  // Quoted fields are wrapped in |*| and plain ones stand bare. The price ranges go in as given,
  // with their own quotes and no markers. The eight values after them are the same as for the
  // empty record below.
  EXPECT_EQ(record, "30000007919\t" + m + "红色 T恤" + m + "\t1031911\t" + m +
                        "0123456789abcdef0123456789abcdef:1:0:|;" + m + "\t2\t0\t1\t" + m +
                        "<p>a\tb，\"\"c\"\"</p>" + m + "\t" + m + m + "\t" + m +
                        "{\"\"4341\"\":\"\"1,,9.00;\"\"}" + m + "\t0\t" + m + "[]" + m + "\t" + m +
                        "{\"\"3216\"\":[]}" + m +
                        "\t0.25\t5000\t300\t\"1:9.00`\"\t0\t1\t0\t1\t0\t0\t0\t0\r\n");
  // 24 separators of the record plus the TAB the description kept.
  EXPECT_EQ(std::count(record.begin(), record.end(), '\t'), 25);
  // A default OfferRecord still yields all 25 fields: bare empty fields, empty marker pairs for
  // the quoted columns, and the same fixed values.
  EXPECT_EQ(
      text::GbkToUtf8(FormatAssistantRecord(OfferRecord())),
      "\t|*||*|\t\t|*||*|\t\t\t\t|*||*|\t|*||*|\t|*||*|\t0\t|*||*|\t|*||*|\t\t\t\t\t0\t1\t0\t1"
      "\t0\t0\t0\t0\r\n");
}

// folder is declared after m_temp, so it is initialized from the already-made temporary folder.
class AssistantFileTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-assistant"};
  const fs::path folder = m_temp.path();
};

// With no records the file is still whole: the header, then one zero UTF-16 unit (two bytes) that
// closes it.
TEST_F(AssistantFileTest, EmptyRunWritesHeaderAndNul) {
  PackageBody body;
  ASSERT_TRUE(WriteAssistantPackage(body, folder / "p.csv"));
  EXPECT_EQ(ReadFile(folder / "p.csv"),
            std::string("\xFF\xFE", 2) + Utf8ToUtf16Le(kHeaderUtf8) + std::string(2, '\0'));
}

TEST_F(AssistantFileTest, RecordsAreConvertedWithMarkersAsQuotes) {
  PackageBody body;
  ASSERT_TRUE(body.Append(FormatAssistantRecord(SampleRecord())));
  OfferRecord second;
  second.offerId = "2";
  // Curly quotes, an ellipsis and a dash must come through the conversion to UTF-16 unchanged.
  second.title = text::Utf8ToGbk("“引号”…—");
  ASSERT_TRUE(body.Append(FormatAssistantRecord(second)));
  // An older file at the path is replaced.
  std::ofstream(folder / "p.csv") << "old old old old old old old old old old old old";
  ASSERT_TRUE(WriteAssistantPackage(body, folder / "p.csv"));
  // In the file every |*| has become a plain quote, so each quoted field reads as quoted CSV text
  // with its doubled quotes kept.
  const std::string records =
      "30000007919\t\"红色 T恤\"\t1031911\t\"0123456789abcdef0123456789abcdef:1:0:|;\"\t2\t0\t1\t"
      "\"<p>a\tb，\"\"c\"\"</p>\"\t\"\"\t\"{\"\"4341\"\":\"\"1,,9.00;\"\"}\"\t0\t\"[]\"\t"
      "\"{\"\"3216\"\":[]}\"\t0.25\t5000\t300\t\"1:9.00`\"\t0\t1\t0\t1\t0\t0\t0\t0\r\n"
      "2\t\"“引号”…—\"\t\t\"\"\t\t\t\t\"\"\t\"\"\t\"\"\t0\t\"\"\t\"\"\t\t\t\t\t0\t1\t0\t1\t0\t0\t0"
      "\t0"
      "\r\n";
  EXPECT_EQ(ReadFile(folder / "p.csv"), std::string("\xFF\xFE", 2) + Utf8ToUtf16Le(kHeaderUtf8) +
                                            Utf8ToUtf16Le(records) + std::string(2, '\0'));
}

TEST_F(AssistantFileTest, AnUnwritablePathFailsAndLeavesNothing) {
  PackageBody body;
  // No missing parent folder is made, so this write must fail.
  EXPECT_FALSE(WriteAssistantPackage(body, folder / "missing" / "p.csv"));
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
}  // namespace marrowfin::package
