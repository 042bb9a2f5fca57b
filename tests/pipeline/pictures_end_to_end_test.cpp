// Runs with description pictures and both package types against the demo marketplace started in
// this process, through the real network layer. The expected packages, descriptions and picture
// files are worked out from the catalog's own records.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "itemlist/item_list.h"
#include "market/market_server.h"
#include "package/offer_record.h"
#include "picture_entries.h"
#include "pipeline/run_controller.h"
#include "settings/settings.h"
#include "support/demo_market.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "support/utf16.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AsRead;
using testing::CleanedDescription;
using testing::ExpectedTitle;
using testing::FolderName;
using testing::ReadFile;
using testing::RecordingUi;
using testing::ReplaceEvery;
using testing::Split;

std::string Extension(market::PictureFormat format) {
  switch (format) {
    case market::PictureFormat::kJpeg:
      return "jpg";
    case market::PictureFormat::kPng:
      return "png";
    case market::PictureFormat::kGif:
      return "gif";
  }
  return "";
}

struct Choices {
  package::PackageKind packageKind = package::PackageKind::kTaobaoAssistant;
  int mode = settings::kKeepFailedPictures;
  bool taobaoOnly = false;
  int pictureConcurrency = settings::kDefaultPictureConcurrency;
  int retryRounds = 0;
};

// The failed-picture modes, and "只下载淘宝空间图片", that the picture tests run in.
const Choices kPictureModes[] = {{package::PackageKind::kTaobaoAssistant, 1, false},
                                 {package::PackageKind::kTaobaoAssistant, 2, false},
                                 {package::PackageKind::kTaobaoAssistant, 3, false},
                                 {package::PackageKind::kTaobaoAssistant, 2, true}};

std::string PictureModeName(const ::testing::TestParamInfo<Choices>& test) {
  return "Mode" + std::to_string(test.param.mode) + (test.param.taobaoOnly ? "TaobaoOnly" : "");
}

// Records which thread wrote each log line, so that every worker's lines can be read in the
// order that worker wrote them.
class ThreadsUi final : public testing::RecordingUi {
 public:
  struct Line {
    std::thread::id thread;
    std::string text;  // UTF-8, without the date-time text and "\r\n"
  };
  void AppendLogLine(std::string_view line) override {
    {
      std::string utf8 = text::GbkToUtf8(line.substr(testing::LogDateTimeLength(line)));
      if (utf8.ends_with("\r\n")) utf8.resize(utf8.size() - 2);
      std::lock_guard lock(m_mutex);
      m_lines.push_back({std::this_thread::get_id(), std::move(utf8)});
    }
    RecordingUi::AppendLogLine(line);
  }
  std::vector<Line> Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  mutable std::mutex m_mutex;  // guards m_lines
  std::vector<Line> m_lines;
};

// What a run must make of an offer's description and its description folder.
struct ExpectedPictures {
  std::string description;                   // cleaned, addresses rewritten (UTF-8)
  std::map<std::string, std::string> files;  // path under the picture folder (UTF-8) -> bytes
  int downloading = 0, skipped = 0, deleted = 0, retried = 0, retryFailed = 0;
};

ExpectedPictures Expect(const market::Offer& offer, const Choices& choices,
                        const std::string& pictureFolder) {
  ExpectedPictures out;
  out.description = CleanedDescription(offer.details);
  const std::string folderName = FolderName(ExpectedTitle(offer.subject));
  for (const auto* pass : {&offer.descriptionImages, &offer.descriptionBackgrounds}) {
    for (const market::Picture& picture : *pass) {
      const std::string u = picture.url.substr(7);
      if (choices.taobaoOnly && u.find("taobao") == std::string::npos) {
        ++out.skipped;
        continue;
      }
      ++out.downloading;
      const std::string file = text::Md5Hex(text::Utf8ToGbk(u), true) + "." +
                               (picture.missing ? ".JPG" : Extension(picture.format));
      const std::string relative = folderName + "/" + file;
      const std::string local = "file://" + pictureFolder + "/" + relative;
      if (choices.taobaoOnly || !picture.missing) {
        out.description = ReplaceEvery(out.description, picture.url, local);
        out.files[relative] = market::Catalog::PictureBytes(picture);
        continue;
      }
      if (choices.mode == settings::kKeepFailedPictures) continue;
      out.description = ReplaceEvery(out.description, picture.url, "");
      if (choices.mode == settings::kDeleteFailedPictures) {
        ++out.deleted;
      } else {
        ++out.retried;
        out.retryFailed += pass == &offer.descriptionBackgrounds;
      }
    }
  }
  return out;
}

// The Business Assistant record of an offer (UTF-8, without "\r\n"); its picture field is
// pictures and its description description.
std::string ExpectedAssistantRecord(const market::Offer& offer, const std::string& pictures,
                                    const std::string& description) {
  const std::string q = "\"", qq = "\"\"";
  std::string features;
  for (const market::ProductFeature& feature : offer.features)
    features += qq + feature.fid + qq + ":" + qq + AsRead(feature.value) + qq + ",";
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
  features += qq + "4341" + qq + ":" + qq + ranges + qq + ",";
  features += qq + "1459" + qq + ":" + qq + AsRead(offer.unit) + qq + ",";
  features += qq + "8021" + qq + ":" + qq + offer.retailPrice + qq;
  auto priceOrZero = [](const std::string& price) { return price.empty() ? "0.0000" : price; };
  auto entry = [&](const std::string& attributes, const market::Sku& sku) {
    return "{" + qq + "specAttributes" + qq + ":{" + attributes + "}," + qq + "specId" + qq + ":" +
           qq + sku.specId + qq + "," + qq + "price" + qq + ":" + priceOrZero(sku.price) + "," +
           qq + "retailPrice" + qq + ":" + priceOrZero(sku.retailPrice) + "," + qq +
           "amountOnSale" + qq + ":" + sku.canBookCount + "," + qq + "saleCount" + qq + ":" +
           sku.saleCount + "},";
  };
  std::string skus;
  for (const market::Sku& sku : offer.skus) {
    const std::string first = qq + sku.fid + qq + ":" + qq + AsRead(sku.value) + qq;
    for (const market::Sku& child : sku.children)
      skus += entry(first + "," + qq + child.fid + qq + ":" + qq + AsRead(child.value) + qq, child);
    if (!sku.saleCount.empty()) skus += entry(first, sku);
  }
  std::string skuPictures;
  for (const market::SkuPicture& picture : offer.skuPictures)
    skuPictures += "{" + qq + AsRead(picture.key) + qq + ":" + qq + picture.url + qq + "},";
  const std::string priceRangeText =
      q + ReplaceEvery(ReplaceEvery(ranges, ",,", ":"), ";", "`") + q;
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
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  return line;
}

// Reads a Taobao package with Python's csv module: exits non-zero unless every row has 48
// fields, and writes the records' fields (UTF-8) with 0x1F between fields, 0x1E after each.
constexpr char kCsvReader[] = R"(import csv, sys
with open(sys.argv[1], encoding='gb18030', newline='') as f:
    rows = list(csv.reader(f))
bad = [i for i, row in enumerate(rows) if len(row) != 48]
if bad or len(rows) < 3:
    sys.exit('rows without 48 fields: %r' % bad)
with open(sys.argv[2], 'w', encoding='utf-8', newline='') as out:
    for row in rows[3:]:
        out.write('\x1f'.join(row) + '\x1e')
)";

class PicturesEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    market::MarketOptions options;
    options.catalog.items = 28;
    options.catalog.credentials = 2;
    options.catalog.badCredentials = 0;
    server = testing::StartDemoMarket(options);
    ASSERT_NE(server, nullptr);
    testing::UseDemoMarketEndpoints(*server);
    pool = testing::DemoCredentials(*server);
    // Items 0 to 11 and 27: two-attribute, one-attribute and no SKUs, an item without main
    // pictures, a SKU without price.
    for (std::size_t i = 0; i < 12; ++i) offers.push_back(&server->catalog().offers()[i]);
    offers.push_back(&server->catalog().offers()[27]);
  }
  void TearDown() override {
    if (server) server->Stop();
  }

  // One run over the offers; the package is folder/name.csv, the pictures folder/name/.
  void Run(const std::string& name, const Choices& choices) {
    ui.downloadDescriptionPictures = true;
    ui.taobaoSpaceOnly = choices.taobaoOnly;
    itemlist::ItemList list;
    for (const market::Offer* offer : offers)
      list.AppendRow(text::Utf8ToGbk(offer->name), offer->listPrice, offer->detailUrl,
                     offer->offerId);
    RunController controller(list, ui, pool);
    controller.SetSaveTarget(SaveTarget::FromPath(text::Utf8ToGbk(PackagePath(name).string())));
    RunChoices runChoices;
    runChoices.packageKind = choices.packageKind;
    runChoices.failedPictureMode = FailedPictureModeFromSetting(choices.mode);
    runChoices.pictureConcurrency = choices.pictureConcurrency;
    runChoices.retryRounds = choices.retryRounds;
    ASSERT_EQ(controller.StartRun(std::move(runChoices)), StartResult::kStarted);
    ASSERT_TRUE(controller.WaitUntilIdle(120s));
    outcome = controller.LastOutcome();
    EXPECT_TRUE(outcome.packageWritten);
    EXPECT_EQ(outcome.succeededItems, static_cast<int>(offers.size()));
  }
  fs::path PackagePath(const std::string& name) const { return folder / (name + ".csv"); }

  // Checks the description pictures of every offer: the files of each description folder, and
  // the log lines; returns the expected descriptions by offer id.
  std::map<std::string, std::string> CheckDescriptionPictures(const std::string& name,
                                                              const Choices& choices) {
    const fs::path pictureFolder = folder / name;
    std::map<std::string, std::string> descriptions, files;
    ExpectedPictures total;
    for (const market::Offer* offer : offers) {
      const ExpectedPictures expected = Expect(*offer, choices, pictureFolder.string());
      descriptions[offer->offerId] = expected.description;
      files.insert(expected.files.begin(), expected.files.end());
      total.downloading += expected.downloading;
      total.skipped += expected.skipped;
      total.deleted += expected.deleted;
      total.retried += expected.retried;
      total.retryFailed += expected.retryFailed;
    }
    std::map<std::string, std::string> actual;
    for (const auto& item : fs::recursive_directory_iterator(pictureFolder)) {
      if (item.is_regular_file() && item.path().parent_path() != pictureFolder)
        actual[fs::relative(item.path(), pictureFolder).string()] = ReadFile(item.path());
    }
    EXPECT_EQ(actual, files);
    EXPECT_EQ(
        ui.CountMessagesContaining("个宝贝 描述图片 "),
        total.downloading + total.skipped + total.deleted + total.retried + total.retryFailed);
    EXPECT_EQ(ui.CountMessagesContaining("非淘宝空间图片 已跳过"), total.skipped);
    EXPECT_EQ(ui.CountMessagesContaining("字节集为0 已经删除 "), total.deleted);
    EXPECT_EQ(ui.CountMessagesContaining("字节集为0 正在重新下载 "), total.retried);
    EXPECT_EQ(ui.CountMessagesContaining("重新下载失败===已经删除图片"), total.retryFailed);
    return descriptions;
  }

  // Checks a picture field against the main pictures of the offer and the files named: one
  // entry per picture the marketplace delivers, at consecutive positions, naming a file with its
  // bytes; a missing picture has neither entry nor file, so no file the package names is empty.
  void CheckMainPictures(const std::string& field, const market::Offer& offer,
                         const fs::path& pictureFolder, const std::string& extension,
                         std::set<std::string>& names) {
    std::vector<const market::Picture*> delivered;
    for (const market::Picture& picture : offer.images)
      if (!picture.missing) delivered.push_back(&picture);
    const auto entries = testing::Entries(field);
    ASSERT_TRUE(entries.has_value()) << field;
    ASSERT_EQ(entries->size(), delivered.size()) << field;
    for (std::size_t position = 0; position < entries->size(); ++position) {
      const auto& [name, at] = (*entries)[position];
      EXPECT_EQ(at, static_cast<int>(position));
      EXPECT_TRUE(names.insert(name).second) << "name used twice";
      const fs::path file = pictureFolder / (name + extension);
      ASSERT_TRUE(fs::exists(file)) << file;
      EXPECT_NE(fs::file_size(file), 0u) << file;
      EXPECT_EQ(ReadFile(file), market::Catalog::PictureBytes(*delivered[position]));
    }
  }

  // Reads the Taobao package name with a strict CSV reader: one record of 48 fields per offer,
  // naming the main pictures the marketplace delivers (CheckMainPictures), each file once; the
  // picture folder holds no other main picture. Each record's description is checked against
  // descriptions when given.
  void CheckTaobaoPackage(const std::string& name,
                          const std::map<std::string, std::string>* descriptions) {
    const fs::path fields = folder / "fields.txt";
    const fs::path script = folder / "read_csv.py";
    std::ofstream(script) << kCsvReader;
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" +
                                PackagePath(name).string() + "' '" + fields.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the CSV reader refused the package";

    std::map<std::string, const market::Offer*> byId;
    for (const market::Offer* offer : offers) byId[offer->offerId] = offer;
    std::set<std::string> seen, names;
    for (const std::string& record : Split(ReadFile(fields), "\x1e")) {
      if (record.empty()) continue;
      const std::vector<std::string> values = Split(record, "\x1f");
      ASSERT_EQ(values.size(), 48u);
      const market::Offer* offer = byId[values[36]];
      ASSERT_NE(offer, nullptr) << values[36];
      EXPECT_TRUE(seen.insert(offer->offerId).second);
      EXPECT_EQ(values[0], ExpectedTitle(offer->subject));
      // The reader undoes the doubled quotes.
      if (descriptions != nullptr) {
        EXPECT_EQ(values[20], ReplaceEvery(descriptions->at(offer->offerId), "\"\"", "\""));
      }
      CheckMainPictures(values[28], *offer, folder / name, ".tbi", names);
    }
    EXPECT_EQ(seen.size(), offers.size());
    std::size_t mainFiles = 0;
    for (const auto& item : fs::directory_iterator(folder / name))
      mainFiles += item.is_regular_file();
    EXPECT_EQ(mainFiles, names.size());
  }

  std::unique_ptr<market::MarketServer> server;
  api::CredentialPool pool;
  std::vector<const market::Offer*> offers;
  RunOutcome outcome;  // of the last Run
  ThreadsUi ui;
  testing::TempFolder m_temp{"marrowfin-pictures-e2e"};
  const fs::path folder = m_temp.path();
};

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

TEST_P(TaobaoPicturesTest, PackageDescriptionsAndPictureFolder) {
  const Choices choices = GetParam();
  Run("aliT", choices);
  const std::map<std::string, std::string> descriptions = CheckDescriptionPictures("aliT", choices);
  CheckTaobaoPackage("aliT", &descriptions);
}

// Retry rounds run the items lacking main pictures again: the package still names only the
// pictures the marketplace delivers, and no picture file of a record that was not kept stays.
TEST_F(PicturesEndToEndTest, RetryRoundsLeaveNoEmptyOrStrayMainPicture) {
  Choices choices;
  choices.retryRounds = 2;
  Run("aliR", choices);
  CheckTaobaoPackage("aliR", nullptr);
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
  const Choices choices{package::PackageKind::kBusinessAssistant,
                        settings::kRetryThenDeleteFailedPictures, false};
  Run("aliA", choices);
  const std::map<std::string, std::string> descriptions = CheckDescriptionPictures("aliA", choices);

  const std::string file = ReadFile(PackagePath("aliA"));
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
  ASSERT_EQ(header.size(), 1086u);
  ASSERT_GT(file.size(), header.size() + 2);
  ASSERT_EQ(file.substr(0, header.size()), header);
  ASSERT_EQ(file.substr(file.size() - 2), std::string(2, '\0'));
  const std::string body =
      testing::Utf16LeToUtf8(file.substr(header.size(), file.size() - header.size() - 2));
  ASSERT_EQ(body.substr(body.size() - 2), "\r\n");

  std::map<std::string, const market::Offer*> byId;
  for (const market::Offer* offer : offers) byId[offer->offerId] = offer;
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
  EXPECT_EQ(actual.size(), offers.size());
  EXPECT_EQ(actual, expected);
  // "[]" and an empty SKU picture list appear for the item without SKUs.
  EXPECT_NE(body.find("\t\"[]\"\t\"{\"\"3216\"\":[]}\"\t"), std::string::npos);
}

// What a run of the Taobao package produced, with what differs from run to run left out: the
// picture folder's name, the clock in the main-picture names, the order in which the workers
// finished their items and which worker took which item.
struct RunResult {
  std::string header;
  /// The records, their picture names replaced by "*" and the picture folder by "<pictures>",
  /// each with the bytes of its main-picture files in order; sorted.
  std::vector<std::pair<std::string, std::vector<std::string>>> records;
  /// The description picture files: path under the picture folder -> bytes.
  std::map<std::string, std::string> descriptionFiles;
  std::size_t mainFiles = 0;
  /// Each item's lines (its number -> the lines its worker wrote for it, in order, the worker
  /// number replaced by "#"), and the lines outside items, likewise, sorted.
  std::map<std::string, std::vector<std::string>> itemLines;
  std::vector<std::string> otherLines;

  bool operator==(const RunResult&) const = default;
};

// The text with the number after each marker replaced by "#".
std::string WithoutNumberAfter(std::string line, const std::string& marker) {
  for (std::size_t at = 0; (at = line.find(marker, at)) != std::string::npos;) {
    at += marker.size();
    std::size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    line.replace(at, end - at, "#");
  }
  return line;
}

std::string WithoutWorkerNumbers(const std::string& line) {
  return WithoutNumberAfter(line, "线程：");
}

// The item number of a worker's first line of an item ("线程：w  开始下载 第：n/total ..."), or
// empty for any other line.
std::string ItemStart(const std::string& line) {
  const std::string start = "  开始下载 第：";
  if (line.rfind("线程：", 0) != 0) return "";
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return "";
  const std::size_t slash = line.find('/', at);
  return line.substr(at + start.size(), slash - at - start.size());
}

class SameResultAtEveryConcurrencyTest : public PicturesEndToEndTest,
                                         public ::testing::WithParamInterface<Choices> {
 protected:
  RunResult RunAndRead(const std::string& name, const Choices& choices) {
    const std::size_t linesBefore = ui.Lines().size();
    Run(name, choices);
    RunResult result;
    const fs::path pictureFolder = folder / name;
    const std::string file = ReadFile(PackagePath(name));
    const std::size_t headerEnd = file.find("\r\n", file.find("\r\n", file.find("\r\n") + 2) + 2);
    result.header = file.substr(0, headerEnd + 2);
    const std::string localPrefix = "file://" + pictureFolder.string() + "/";
    for (const std::string& record : Split(file.substr(headerEnd + 2), "\r\n")) {
      if (record.empty()) continue;
      std::string normal = ReplaceEvery(record, localPrefix, "file://<pictures>/");
      std::vector<std::string> pictures;
      for (std::size_t at = 0; (at = normal.find(":1:", at)) != std::string::npos; at += 3) {
        if (at < 32) continue;
        const std::string name32 = normal.substr(at - 32, 32);
        if (name32.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        pictures.push_back(ReadFile(pictureFolder / (name32 + ".tbi")));
        normal.replace(at - 32, 32, "*");
        at -= 31;
      }
      result.records.emplace_back(normal, pictures);
    }
    std::sort(result.records.begin(), result.records.end());
    for (const auto& item : fs::recursive_directory_iterator(pictureFolder)) {
      if (!item.is_regular_file()) continue;
      if (item.path().parent_path() == pictureFolder)
        ++result.mainFiles;
      else
        result.descriptionFiles[fs::relative(item.path(), pictureFolder).string()] =
            ReadFile(item.path());
    }

    const std::vector<ThreadsUi::Line> lines = ui.Lines();
    std::map<std::thread::id, std::string> currentItem;
    for (std::size_t i = linesBefore; i < lines.size(); ++i) {
      const ThreadsUi::Line& line = lines[i];
      const std::string start = ItemStart(line.text);
      if (!start.empty()) currentItem[line.thread] = start;
      const std::string normal = WithoutWorkerNumbers(line.text);
      const auto item = currentItem.find(line.thread);
      if (item == currentItem.end()) {
        // The completion line names the last item of the worker that happened to end last.
        result.otherLines.push_back(WithoutNumberAfter(normal, "第："));
        continue;
      }
      result.itemLines[item->second].push_back(normal);
      if (line.text.find(" 个宝贝 下载完成！") != std::string::npos) currentItem.erase(item);
    }
    std::sort(result.otherLines.begin(), result.otherLines.end());
    return result;
  }

  // Checks that each description picture reached the marketplace as often as it should have:
  // once where its type download and its content download share one address, twice where they
  // do not (an address with CJK characters) or where the first came back empty, once more when
  // failed pictures are downloaded again, never when it was skipped.
  void CheckPictureRequests(const Choices& choices) {
    std::map<std::string, int> expected;
    for (const market::Offer* offer : offers) {
      for (const auto* pass : {&offer->descriptionImages, &offer->descriptionBackgrounds}) {
        for (const market::Picture& picture : *pass) {
          const std::string u = picture.url.substr(7);
          int& count = expected[picture.url];
          if (choices.taobaoOnly && u.find("taobao") == std::string::npos) continue;
          const bool cjk = std::any_of(u.begin(), u.end(), [](char c) { return c & 0x80; });
          const bool oneAddress = choices.taobaoOnly || !cjk;
          count += oneAddress && !picture.missing ? 1 : 2;
          if (!choices.taobaoOnly && picture.missing &&
              choices.mode == settings::kRetryThenDeleteFailedPictures)
            ++count;
        }
      }
    }
    int agreeing = 0;
    for (const auto& [url, count] : expected) {
      EXPECT_EQ(server->PictureRequests(url), count) << url;
      agreeing += count == 1;
    }
    EXPECT_GT(agreeing, 0);
  }
};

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
