// Runs with description pictures and both package types against the demo marketplace started in
// this process (picture_run.h), in every failed-picture mode and at different picture
// concurrencies.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "market/market_server.h"
#include "picture_run.h"
#include "settings/settings.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/utf16.h"

namespace marrowfin::pipeline {
namespace {

using testing::AsRead;
using testing::ExpectedTitle;
using testing::ReadFile;
using testing::ReplaceEvery;
using testing::RunResult;
using testing::Split;
using Choices = testing::PictureRunChoices;

// The failed-picture modes, and "只下载淘宝空间图片", that the picture tests run in.
const Choices kPictureModes[] = {{package::PackageKind::kTaobaoAssistant, 1, false},
                                 {package::PackageKind::kTaobaoAssistant, 2, false},
                                 {package::PackageKind::kTaobaoAssistant, 3, false},
                                 {package::PackageKind::kTaobaoAssistant, 2, true}};

// Gives each parameter its own test name from the mode number and the TaobaoOnly flag, e.g. {…, 2,
// true} becomes "Mode2TaobaoOnly" and {…, 3, false} becomes "Mode3", so the four kPictureModes
// entries get distinct names.
std::string PictureModeName(const ::testing::TestParamInfo<Choices>& test) {
  return "Mode" + std::to_string(test.param.mode) + (test.param.taobaoOnly ? "TaobaoOnly" : "");
}

// The Business Assistant record of an offer (UTF-8, without "\r\n"); its picture field is
// pictures and its description description.
std::string ExpectedAssistantRecord(const market::Offer& offer, const std::string& pictures,
                                    const std::string& description) {
  // q quotes a whole field; qq is a doubled quote, standing for a quote inside a quoted field, so
  // every key and value nested in a field is wrapped in qq.
  const std::string q = "\"", qq = "\"\"";
  std::string features;
  for (const market::ProductFeature& feature : offer.features)
    features += qq + feature.fid + qq + ":" + qq + AsRead(feature.value) + qq + ",";
  // Each price range adds "minimum,,price;". The minimum is the text before '-', or failing that
  // the text after the last "≥", e.g. "1-9" at 5.00 and "≥10" at 4.50 give "1,,5.00;10,,4.50;". A
  // range with neither gives an empty minimum.
  std::string ranges;
  for (const market::PriceRange& range : offer.priceRanges) {
    const std::size_t dash = range.range.find('-');
    std::string minimum = dash == std::string::npos ? "" : range.range.substr(0, dash);
    if (minimum.empty()) {
      const std::size_t at = range.range.rfind("≥");
      minimum = at == std::string::npos ? "" : range.range.substr(at + std::string("≥").size());
    }
    ranges += minimum + ",," + range.price + ";";
  }
  // The ranges, unit and retail price follow the offer's own features under the fixed keys 4341,
  // 1459 and 8021. The last one gets no trailing comma, while the offer's features each end in
  // one.
  features += qq + "4341" + qq + ":" + qq + ranges + qq + ",";
  features += qq + "1459" + qq + ":" + qq + AsRead(offer.unit) + qq + ",";
  features += qq + "8021" + qq + ":" + qq + offer.retailPrice + qq;
  // An empty SKU price or retail price is written unquoted as "0.0000".
  auto priceOrZero = [](const std::string& price) { return price.empty() ? "0.0000" : price; };
  // One SKU entry, always followed by a comma, so the list reads "[{…},{…},]" with the last comma
  // kept.
  auto entry = [&](const std::string& attributes, const market::Sku& sku) {
    return "{" + qq + "specAttributes" + qq + ":{" + attributes + "}," + qq + "specId" + qq + ":" +
           qq + sku.specId + qq + "," + qq + "price" + qq + ":" + priceOrZero(sku.price) + "," +
           qq + "retailPrice" + qq + ":" + priceOrZero(sku.retailPrice) + "," + qq +
           "amountOnSale" + qq + ":" + sku.canBookCount + "," + qq + "saleCount" + qq + ":" +
           sku.saleCount + "},";
  };
  std::string skus;
  // A SKU with children yields one entry per child, joining the parent's and child's attributes
  // and taking prices and counts from the child. The parent yields its own entry only when its
  // saleCount is set, which is how a one-level SKU appears.
  for (const market::Sku& sku : offer.skus) {
    const std::string first = qq + sku.fid + qq + ":" + qq + AsRead(sku.value) + qq;
    for (const market::Sku& child : sku.children)
      skus += entry(first + "," + qq + child.fid + qq + ":" + qq + AsRead(child.value) + qq, child);
    if (!sku.saleCount.empty()) skus += entry(first, sku);
  }
  std::string skuPictures;
  for (const market::SkuPicture& picture : offer.skuPictures)
    skuPictures += "{" + qq + AsRead(picture.key) + qq + ":" + qq + picture.url + qq + "},";
  // Taken from ranges: "1,,5.00;10,,4.50;" becomes "1:5.00`10:4.50`", quoted.
  const std::string priceRangeText =
      q + ReplaceEvery(ReplaceEvery(ranges, ",,", ":"), ";", "`") + q;
  // Twenty-five fields in the order of the header's columns; the unnumbered ones are fixed texts
  // the package is expected to write for every offer.
  const std::vector<std::string> fields = {
      offer.offerId,
      q + ExpectedTitle(offer.subject) + q,
      offer.postCategryId,
      q + pictures + q,
      offer.sendGoodsId,
      offer.freightTemplateId,
      offer.termOfferProcess,
      q + description + q,
      q + q,
      q + "{" + features + "}" + q,
      "0",
      q + "[" + skus + "]" + q,
      q + "{" + qq + "3216" + qq + ":[" + skuPictures + "]}" + q,
      offer.productUnitWeight,
      offer.amount,
      offer.amountOnSale,
      priceRangeText,
      "0",
      "1",
      "0",
      "1",
      "0",
      "0",
      "0",
      "0",
  };
  std::string line;
  // Fields are joined by tabs with no line ending, matching the lines split from the body on
  // "\r\n".
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  return line;
}

// Each test starts from the case catalog, so the offers and the server are fresh per test.
class PicturesEndToEndTest : public testing::PictureRunTest {
 protected:
  void SetUp() override { StartCatalogOfTheCases(); }
};

// Guards the picture tests against a catalog that lost a case. Across all offers there must be an
// "&amp;" address, a CJK address, a missing picture, a background picture and a non-taobao
// address, plus an item without SKUs, without SKU pictures or without images, a missing main
// picture, and a child SKU without price.
TEST_F(PicturesEndToEndTest, TheCatalogItemsCoverTheCases) {
  bool amp = false, cjk = false, missing = false, background = false, other = false;
  bool noSkus = false, noSkuPictures = false, noPrice = false, noImages = false;
  bool missingMain = false;
  for (const market::Offer* offer : offers) {
    for (const market::Picture& picture : offer->descriptionImages) {
      amp |= picture.url.find("&amp;") != std::string::npos;
      cjk |= picture.url.find("细节图") != std::string::npos;
      missing |= picture.missing;
      other |= picture.url.find("taobao") == std::string::npos;
    }
    background |= !offer->descriptionBackgrounds.empty();
    noSkus |= offer->skus.empty();
    noSkuPictures |= offer->skuPictures.empty();
    noImages |= offer->images.empty();
    for (const market::Picture& picture : offer->images) missingMain |= picture.missing;
    for (const market::Sku& sku : offer->skus)
      for (const market::Sku& child : sku.children) noPrice |= child.price.empty();
  }
  EXPECT_TRUE(amp && cjk && missing && background && other);
  EXPECT_TRUE(noSkus && noSkuPictures && noPrice && noImages && missingMain);
}

class TaobaoPicturesTest : public PicturesEndToEndTest,
                           public ::testing::WithParamInterface<Choices> {};

// The descriptions found while checking the picture folder are passed to the package check, so the
// package text is compared with what the run actually produced.
TEST_P(TaobaoPicturesTest, PackageDescriptionsAndPictureFolder) {
  const Choices choices = GetParam();
  Run("aliT", choices);
  const std::map<std::string, std::string> descriptions = CheckDescriptionPictures("aliT", choices);
  CheckTaobaoPackage("aliT", &descriptions);
}

// Retry rounds run the items lacking main pictures again: the package still names only the
// pictures the marketplace delivers, and no picture file of a record that was not kept stays.
TEST_F(PicturesEndToEndTest, RetryRoundsLeaveNoEmptyOrStrayMainPicture) {
  // Only the retry count is set; the package kind and picture mode stay at the choices' defaults.
  Choices choices;
  choices.retryRounds = 2;
  Run("aliR", choices);
  CheckTaobaoPackage("aliR", nullptr);
  // Offers with at least one missing main picture must be exactly the items reported incomplete
  // after both rounds. The ASSERT keeps this comparison from passing with two empty sets.
  std::set<std::string> lacking;
  for (const market::Offer* offer : offers) {
    for (const market::Picture& picture : offer->images)
      if (picture.missing) lacking.insert(offer->offerId);
  }
  ASSERT_FALSE(lacking.empty());
  std::set<std::string> incomplete;
  for (const IncompleteItem& item : outcome.incomplete) incomplete.insert(item.item.offerId);
  EXPECT_EQ(incomplete, lacking);
  EXPECT_EQ(outcome.retryRounds, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, TaobaoPicturesTest, ::testing::ValuesIn(kPictureModes),
                         PictureModeName);

TEST_F(PicturesEndToEndTest, BusinessAssistantPackageIsExact) {
  // Business Assistant package, with failed pictures retried and then deleted, and no Taobao-only
  // restriction.
  const Choices choices{package::PackageKind::kBusinessAssistant,
                        settings::kRetryThenDeleteFailedPictures, false};
  Run("aliA", choices);
  const std::map<std::string, std::string> descriptions = CheckDescriptionPictures("aliA", choices);

  const std::string file = ReadFile(PackagePath("aliA"));
  // The expected file start: a UTF-16LE byte order mark, then three header lines converted to
  // UTF-16LE, each ending in "\n" alone, whereas records end in "\r\n".
  const std::string header =
      std::string("\xFF\xFE", 2) +
      testing::Utf8ToUtf16Le(
          "appname:alizhuli;version:6.2.9.11627;loginid:kvr\n"
          "offerId\tsubject\tpostCategryId\timageList\tsendGoodsAddressId\tfreightTemplateId\t"
          "termOfferProcess\tdetails\tdetails(sub)\tproductFeatureList\tcustomizedFeatureList\t"
          "skuArray\tskuPics\tproductUnitWeight\tamount\tamountOnSale\tpriceRanges\tunitPrice\t"
          "isSupportOnlineTrade\tisSupportMix\tisSkuOffer\tisSkuTradeSupported\t"
          "isProcessingOffer\tisPicAuthOffer\tisPriceAuthOffer\n"
          "产品ID\t标题\t类目\t产品图片\t发货地址\t运费设置\t有效期\t产品详情\t产品详情（sub）\t"
          "产品属性\t自定义类目属性\tSKU属性\tSKU图片\t单位重量\t供货总量\t可售数量\t价格区间\t"
          "单价\t是否支持网上交易\t是否支持混批\t是否SKU信息\t是否规格报价\t是否加工定制\t"
          "是否图片授权\t是否价格授权\n");
  // Pins the exact byte length of the header, so any edit to its text must also update this
  // number.
  ASSERT_EQ(header.size(), 1086u);
  ASSERT_GT(file.size(), header.size() + 2);
  ASSERT_EQ(file.substr(0, header.size()), header);
  // The file ends in two zero bytes after the body; they are cut off before decoding.
  ASSERT_EQ(file.substr(file.size() - 2), std::string(2, '\0'));
  const std::string body =
      testing::Utf16LeToUtf8(file.substr(header.size(), file.size() - header.size() - 2));
  // The body must end in "\r\n", which is removed before splitting so there is no empty last line.
  ASSERT_EQ(body.substr(body.size() - 2), "\r\n");

  // operator[] yields null for an id not in the catalog, which the ASSERT below reports.
  std::map<std::string, const market::Offer*> byId;
  for (const market::Offer* offer : offers) byId[offer->offerId] = offer;
  // Multisets ignore the order of records but still count duplicates.
  std::multiset<std::string> actual, expected;
  std::set<std::string> names;
  for (const std::string& line : Split(body.substr(0, body.size() - 2), "\r\n")) {
    actual.insert(line);
    const std::vector<std::string> values = Split(line, "\t");
    ASSERT_GE(values.size(), 25u) << line;
    const market::Offer* offer = byId[values[0]];
    ASSERT_NE(offer, nullptr) << values[0];
    // The picture names come from the clock; they are checked against the files instead.
    const std::string pictures = values[3].substr(1, values[3].size() - 2);
    CheckMainPictures(pictures, *offer, folder / "aliA", ".ali", names);
    expected.insert(ExpectedAssistantRecord(*offer, pictures, descriptions.at(offer->offerId)));
  }
  // One line per catalog offer, with no extra or missing records.
  EXPECT_EQ(actual.size(), offers.size());
  EXPECT_EQ(actual, expected);
  // "[]" and an empty SKU picture list appear for the item without SKUs.
  EXPECT_NE(body.find("\t\"[]\"\t\"{\"\"3216\"\":[]}\"\t"), std::string::npos);
}

class SameResultAtEveryConcurrencyTest : public PicturesEndToEndTest,
                                         public ::testing::WithParamInterface<Choices> {
 protected:
  // Checks that each description picture reached the marketplace as often as it should have:
  // once where its type download and its content download share one address, twice where they
  // do not (an address with CJK characters) or where the first came back empty, once more when
  // failed pictures are downloaded again, never when it was skipped.
  void CheckPictureRequests(const Choices& choices) {
    // Keyed by full address. The entry is created before the Taobao-only skip, so a skipped
    // picture expects 0 requests.
    std::map<std::string, int> expected;
    for (const market::Offer* offer : offers) {
      for (const auto* pass : {&offer->descriptionImages, &offer->descriptionBackgrounds}) {
        for (const market::Picture& picture : *pass) {
          const std::string u = picture.url.substr(7);
          int& count = expected[picture.url];
          if (choices.taobaoOnly && u.find("taobao") == std::string::npos) continue;
          // Any byte with its high bit set, as in a UTF-8 CJK address, counts as non-ASCII.
          const bool cjk = std::any_of(u.begin(), u.end(), [](char c) { return c & 0x80; });
          const bool oneAddress = choices.taobaoOnly || !cjk;
          // Traced: an ASCII address that is present counts 1; a CJK address or a missing picture
          // counts 2; a missing picture in retry-then-delete mode without Taobao-only counts 3.
          count += oneAddress && !picture.missing ? 1 : 2;
          if (!choices.taobaoOnly && picture.missing &&
              choices.mode == settings::kRetryThenDeleteFailedPictures)
            ++count;
        }
      }
    }
    // Counts pictures expected to be fetched once, proving the shared-address case actually
    // occurs.
    int agreeing = 0;
    for (const auto& [url, count] : expected) {
      EXPECT_EQ(server->PictureRequests(url), count) << url;
      agreeing += count == 1;
    }
    EXPECT_GT(agreeing, 0);
  }
};

// Runs the same choices at concurrency 1 and 4, resetting the request counters before each run, so
// each run's counts are checked on their own.
TEST_P(SameResultAtEveryConcurrencyTest, PackagePicturesAndLinesAsOneAtATime) {
  Choices choices = GetParam();
  choices.pictureConcurrency = 1;
  server->ResetCounters();
  const RunResult one = RunAndRead("one", choices);
  CheckPictureRequests(choices);
  choices.pictureConcurrency = 4;
  server->ResetCounters();
  const RunResult four = RunAndRead("four", choices);
  CheckPictureRequests(choices);

  // Sizes are checked on the first run only; the equalities then hold the concurrency-4 run to the
  // same header, records, files and lines.
  ASSERT_EQ(one.records.size(), offers.size());
  ASSERT_EQ(one.itemLines.size(), offers.size());
  EXPECT_EQ(one.header, four.header);
  EXPECT_EQ(one.records, four.records);
  EXPECT_EQ(one.descriptionFiles, four.descriptionFiles);
  EXPECT_EQ(one.mainFiles, four.mainFiles);
  EXPECT_EQ(one.itemLines, four.itemLines);
  EXPECT_EQ(one.otherLines, four.otherLines);
}

INSTANTIATE_TEST_SUITE_P(Modes, SameResultAtEveryConcurrencyTest,
                         ::testing::ValuesIn(kPictureModes), PictureModeName);

}  // namespace
}  // namespace marrowfin::pipeline
