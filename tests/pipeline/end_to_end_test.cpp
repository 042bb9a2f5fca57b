// Packaging runs against the demo marketplace started in this process, through the real network
// layer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "itemlist/item_list.h"
#include "itemlist/list_file.h"
#include "market/market_server.h"
#include "package/offer_record.h"
#include "pipeline/run_controller.h"
#include "support/demo_market.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "support/utf16.h"
#include "support/wait.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CleanedDescription;
using testing::ExpectedTitle;
using testing::FolderName;
using testing::ReadFile;
using testing::RecordingUi;
using testing::ReplaceEvery;
using testing::Split;
using testing::SplitCsv;
using testing::TaobaoHeader;
using testing::WaitUntil;

// ExpectedRecord puts this marker into field 28, and tests swap it with ReplaceEvery for the
// picture field read from the package, whose entries ParsePictureField checks separately.
constexpr char kPictures[] = "\x01PICTURES\x01";

// The record line of an offer (UTF-8, without "\r\n"), its picture field left as kPictures.
std::string ExpectedRecord(const market::Offer& offer) {
  // Quoted text fields are built as q + text + q and an empty quoted field as q + q. Entries
  // written as "" stay unquoted, so the joined line shows "" for the first kind and nothing
  // between commas for the second. Indices used by the tests: 0 title, 7 price, 20 description, 28
  // pictures, 36 offer id.
  const std::string q = "\"";
  const std::vector<std::string> fields = {q + ExpectedTitle(offer.subject) + q,
                                           "",
                                           q + q,
                                           "1",
                                           q + q,
                                           q + q,
                                           "1",
                                           offer.retailPrice,
                                           "0",
                                           offer.amount,
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "0",
                                           "",
                                           "1",
                                           "0",
                                           q + q,
                                           q + CleanedDescription(offer.details) + q,
                                           q + q,
                                           "0",
                                           "0",
                                           q + q,
                                           "",
                                           "",
                                           "0",
                                           q + kPictures + q,
                                           q + q,
                                           q + ";" + q,
                                           q + q,
                                           q + q,
                                           q + q,
                                           q + q,
                                           "0",
                                           offer.offerId,
                                           "0",
                                           "2",
                                           "",
                                           "1",
                                           "0",
                                           "0",
                                           "",
                                           q + q,
                                           "",
                                           offer.productUnitWeight,
                                           q + q};
  // Checking the count makes a dropped or added field fail here instead of shifting every index
  // the tests read.
  EXPECT_EQ(fields.size(), 48u);
  std::string line;
  // Commas go between fields only, so {"\"T\"", "", "1"} joins to "\"T\",,1".
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line;
}

// The entries of a picture field ("<32 hex digits>:1:<position>:|;" each): names and positions;
// false when the field holds anything else.
bool ParsePictureField(std::string_view field, std::vector<std::string>& names,
                       std::vector<std::string>& positions) {
  // Two entries, <A>:1:0:|;<B>:1:1:|;, yield names A, B and positions "0", "1". An empty field
  // returns true and adds nothing.
  while (!field.empty()) {
    if (field.size() < 32) return false;
    const std::string_view name = field.substr(0, 32);
    // Only lowercase hex digits are accepted, so a name with an uppercase letter makes the field
    // invalid.
    if (name.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
    field.remove_prefix(32);
    if (field.substr(0, 3) != ":1:") return false;
    field.remove_prefix(3);
    const std::size_t digits = field.find_first_not_of("0123456789");
    // Zero means no digit follows ":1:". npos means the field ends inside the number with no
    // closing ":|;".
    if (digits == 0 || digits == std::string_view::npos) return false;
    positions.emplace_back(field.substr(0, digits));
    field.remove_prefix(digits);
    if (field.substr(0, 3) != ":|;") return false;
    field.remove_prefix(3);
    names.emplace_back(name);
  }
  return true;
}

class EndToEndTest : public ::testing::Test {
 protected:
  // Builds the demo marketplace with the given catalog size, credentials and rejected credentials.
  // adjust can change any other option before the server starts. The network layer is then pointed
  // at the server, and all receives every credential it issued, valid or not.
  void Start(int items, int credentials, int badCredentials, int latencyMs = 0,
             const std::function<void(market::MarketOptions&)>& adjust = {}) {
    market::MarketOptions options;
    options.catalog.items = items;
    options.catalog.credentials = credentials;
    options.catalog.badCredentials = badCredentials;
    options.faults.latencyMs = latencyMs;
    if (adjust) adjust(options);
    server = testing::StartDemoMarket(options);
    ASSERT_NE(server, nullptr);
    testing::UseDemoMarketEndpoints(*server);
    all = testing::DemoCredentials(*server);
  }
  void MakeController(const api::CredentialPool& credentials) {
    // The controller gets the fixture's own copy of the pool, not the argument, which may be a
    // temporary such as {all[1], all[0]}.
    pool = credentials;
    controller = std::make_unique<RunController>(list, ui, pool);
    controller->SetSaveTarget(SaveTarget::FromPath(PackagePath()));
  }
  void TearDown() override {
    // The controller is released first, while the server it talks to is still running; only then
    // is the server stopped.
    controller.reset();
    if (server) server->Stop();
  }
  void AddOffers(int count) {
    // Takes the first count offers of the catalog in order. The name goes into the list as GBK, as
    // every list row does in these tests.
    for (int i = 0; i < count; ++i) {
      const market::Offer& offer = server->catalog().offers()[static_cast<std::size_t>(i)];
      list.AppendRow(text::Utf8ToGbk(offer.name), offer.listPrice, offer.detailUrl, offer.offerId);
    }
  }
  // Picture files of this package land in the aliT2 folder beside it, with a .tbi extension.
  std::string PackagePath() const { return (folder / "aliT2.csv").string(); }
  std::string OfferGetPath(const std::string& appkey) const {
    return "/openapi/param2/1/cn.alibaba.open/offer.get/" + appkey;
  }

  std::unique_ptr<market::MarketServer> server;
  api::CredentialPool all;
  api::CredentialPool pool;
  itemlist::ItemList list;
  RecordingUi ui;
  std::unique_ptr<RunController> controller;
  testing::TempFolder m_temp{"marrowfin-e2e"};
  const fs::path folder = m_temp.path();
};

TEST_F(EndToEndTest, PackageMatchesTheCatalogByteForByte) {
  Start(36, 2, 0);
  MakeController(all);
  AddOffers(36);
  // The unknown offer makes 37 items in all, and the run counts it as the single failure.
  list.AppendRow("unknown", "", "", "999999");  // the marketplace knows no such offer
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(60s));

  const RunOutcome outcome = controller->LastOutcome();
  EXPECT_TRUE(outcome.packageWritten);
  EXPECT_EQ(outcome.totalItems, 37);
  EXPECT_EQ(outcome.succeededItems, 36);
  EXPECT_EQ(outcome.failedItems, 1);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].failed, 1);

  const std::string file = ReadFile(PackagePath());
  const std::string header = TaobaoHeader();
  // The Taobao header is 1003 bytes, and the records follow it directly.
  ASSERT_EQ(header.size(), 1003u);
  ASSERT_EQ(file.substr(0, header.size()), header);

  std::map<std::string, const market::Offer*> offers;
  for (const market::Offer& offer : server->catalog().offers()) offers[offer.offerId] = &offer;
  // Records are collected in multisets, so the order they appear in the file does not matter.
  std::multiset<std::string> actual, expected;
  std::istringstream body(file.substr(header.size()));
  std::set<std::string> pictureNames;
  for (std::string gbkLine; std::getline(body, gbkLine, '\n');) {
    // Splitting on '\n' leaves the '\r' of each "\r\n" line end, which must be there and is then
    // removed.
    ASSERT_EQ(gbkLine.back(), '\r');
    gbkLine.pop_back();
    const std::string line = text::GbkToUtf8(gbkLine);
    actual.insert(line);
    const std::vector<std::string> fields = SplitCsv(line);
    ASSERT_EQ(fields.size(), 48u) << line;
    // operator[] inserts nullptr for an id the catalog lacks, which the next assertion catches.
    const market::Offer* offer = offers[fields[36]];
    ASSERT_NE(offer, nullptr) << fields[36];
    // The picture field names one file per main picture delivered, in order, holding its bytes;
    // a missing picture has neither entry nor file.
    const std::string& pictures = fields[28];
    std::vector<std::string> names, positions;
    ASSERT_TRUE(ParsePictureField(pictures, names, positions)) << pictures;
    std::vector<const market::Picture*> delivered;
    // Pictures the catalog marks missing are skipped, so names are matched one-to-one against
    // delivered pictures only.
    for (const market::Picture& picture : offer->images)
      if (!picture.missing) delivered.push_back(&picture);
    ASSERT_EQ(names.size(), delivered.size());
    for (std::size_t position = 0; position < names.size(); ++position) {
      EXPECT_EQ(positions[position], std::to_string(position));
      // Names must be unique across the whole package, not just within one record.
      EXPECT_TRUE(pictureNames.insert(names[position]).second) << "name used twice";
      EXPECT_EQ(ReadFile(folder / "aliT2" / (names[position] + ".tbi")),
                market::Catalog::PictureBytes(*delivered[position]));
    }
    expected.insert(ReplaceEvery(ExpectedRecord(*offer), kPictures, pictures));
  }
  EXPECT_EQ(actual.size(), 36u);
  EXPECT_EQ(actual, expected);
  std::size_t files = 0;
  // Counting the regular files in aliT2 shows no file exists beyond those the records name.
  for (const auto& item : fs::directory_iterator(folder / "aliT2")) files += item.is_regular_file();
  EXPECT_EQ(files, pictureNames.size());
  // The unknown offer fails without any 个宝贝下载失败 line.
  EXPECT_EQ(ui.CountMessagesContaining("个宝贝下载失败"), 0);
}

TEST_F(EndToEndTest, AnInvalidCredentialIsRetriedWithTheNext) {
  Start(3, 2, 1);  // the second credential of the document is rejected
  ASSERT_FALSE(server->catalog().credentials()[1].valid);
  // The order is swapped so the rejected credential comes first. Its request fails once, and the
  // next request, on the valid credential, succeeds.
  MakeController({all[1], all[0]});
  AddOffers(1);
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(60s));
  EXPECT_EQ(ui.CountMessagesContaining("  第1个宝贝下载失败！正在重试！"), 1);
  EXPECT_EQ(ui.CountMessagesContaining("请联系工具开始页下方的在线客服！"), 0);
  // Each credential's offer.get path is hit exactly once: one rejected request, then one accepted.
  EXPECT_EQ(server->PathCount(OfferGetPath(all[1].appkey)), 1);
  EXPECT_EQ(server->PathCount(OfferGetPath(all[0].appkey)), 1);
  EXPECT_EQ(controller->LastOutcome().succeededItems, 1);
}

TEST_F(EndToEndTest, OnlyInvalidCredentialsGiveUpAndTheItemFails) {
  Start(3, 1, 1);
  MakeController(all);
  AddOffers(2);
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(60s));
  EXPECT_EQ(ui.CountMessagesContaining("个宝贝下载失败！正在重试！"), 2);
  EXPECT_EQ(ui.CountMessagesContaining(
                "个宝贝下载失败！####################请联系工具开始页下方的在线客服！"),
            2);
  // With one rejected credential, each item asks twice (retry, then give up), so two items make
  // four requests.
  EXPECT_EQ(server->PathCount(OfferGetPath(all[0].appkey)), 4);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].total, 2);
  EXPECT_EQ(ui.Summaries()[0].succeeded, 0);
  EXPECT_EQ(ui.Summaries()[0].failed, 2);
  // Even with no records the package is written, and it holds just the 1003-byte header.
  EXPECT_EQ(ReadFile(PackagePath()).size(), 1003u);
}

TEST_F(EndToEndTest, StopCancelsRequestsTheMarketplaceNeverAnswers) {
  Start(20, 1, 0);
  market::FaultOptions faults;
  // Every open-API request hangs, so workers stay blocked inside their requests until the stop.
  faults.hangPaths = {"/openapi/*"};
  server->SetFaults(faults);
  MakeController(all);
  AddOffers(20);
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  // Waiting for five requests makes sure workers are really waiting on the marketplace when the
  // stop comes.
  ASSERT_TRUE(WaitUntil([&] { return server->TotalRequests() >= 5; }));
  controller->StopRun();  // returns only once every worker has ended
  // The line count is taken after StopRun returned, so a later change would mean a worker wrote
  // after the stop.
  const std::size_t lines = ui.LineCount();
  EXPECT_EQ(controller->Workers().running, 0);  // nothing is left that could write
  EXPECT_EQ(ui.LineCount(), lines);
  EXPECT_FALSE(fs::exists(PackagePath()));
  EXPECT_TRUE(ui.Summaries().empty());
}

// Every worker downloads the sixteen main pictures of an item four at a time: a pause lets the
// transfers in flight end but starts none of the others, and a stop ends hanging ones at once.
TEST_F(EndToEndTest, PauseAndStopDuringABurstOfPictureDownloads) {
  // Every offer gets sixteen main pictures, each answered 100 ms late, so a worker's downloads are
  // still in flight when the pause comes.
  Start(40, 1, 0, 0, [](market::MarketOptions& options) {
    options.catalog.mainPictures = 16;
    options.catalog.plainPictures = true;
    options.faults.pictureLatencyMs = 100;
  });
  MakeController(all);
  AddOffers(40);
  RunChoices choices;
  choices.pictureConcurrency = 4;
  ASSERT_EQ(controller->StartRun(choices), StartResult::kStarted);
  const auto mainPictures = [this] { return server->PictureRequests(market::PictureRole::kMain); };
  // Sixteen main-picture requests show that at least one item's pictures are under way.
  ASSERT_TRUE(WaitUntil([&] { return mainPictures() >= 16; }));
  ASSERT_TRUE(controller->Pause());
  const long long atPause = mainPictures();
  const std::size_t pausedLines = ui.LineCount();
  // Transfers started before the pause may still be on their way to the marketplace (slowly,
  // under a sanitizer): at most four a worker. A worker parks once its own have ended.
  ASSERT_TRUE(WaitUntil([&] { return controller->Workers().AllParked(); }));
  const long long pausedPictures = mainPictures();
  // Each worker has at most pictureConcurrency = 4 transfers in flight, so no more than
  // kWorkerCount × 4 requests can reach the server after the pause.
  EXPECT_LE(pausedPictures - atPause, kWorkerCount * 4);
  EXPECT_EQ(ui.LineCount(), pausedLines);
  // Parked state and picture count are checked again after the measurement, so nothing started
  // between the two reads.
  ASSERT_TRUE(controller->Workers().AllParked());  // still: nothing started meanwhile
  EXPECT_EQ(mainPictures(), pausedPictures);
  ASSERT_TRUE(controller->Resume());
  // A rising picture count after resuming shows the workers took up downloads again.
  ASSERT_TRUE(WaitUntil([&] { return mainPictures() > pausedPictures; }));
  controller->StopRun();

  // No picture is answered any more: the first four downloads of every worker hang.
  market::FaultOptions faults = server->faults();
  // From here every picture request hangs, for the second run only; the open-API answers are left
  // as they were.
  faults.hangPaths = {"/img/*"};
  server->SetFaults(faults);
  ASSERT_EQ(controller->StartRun(choices), StartResult::kStarted);
  // Once kWorkerCount × 4 requests hang, every worker is blocked on its four concurrent downloads.
  ASSERT_TRUE(WaitUntil([&] { return server->faultCounts().hung >= kWorkerCount * 4; }));
  // The downloads' own time-out is far longer than any wait of the test: only the stop can end
  // them while it looks.
  testing::BackgroundCall stop([&] { controller->StopRun(); });
  ASSERT_TRUE(stop.WaitReturned()) << "the stop left a worker waiting";  // after every worker ended
  const std::size_t lines = ui.LineCount();
  EXPECT_EQ(controller->Workers().running, 0);  // nothing is left that could write
  EXPECT_EQ(ui.LineCount(), lines);
  EXPECT_FALSE(fs::exists(PackagePath()));
  EXPECT_TRUE(ui.Summaries().empty());
}

TEST_F(EndToEndTest, PauseResumeStopRestartWhileTheMarketplaceIsSlow) {
  // Each answer is delayed 15 ms, so items are still being fetched during every pause.
  Start(60, 2, 0, 15);
  MakeController(all);
  AddOffers(60);
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::size_t startLines = ui.LineCount();
    ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
    // Paused while the items are on their way: after the clean-up line, a first item line.
    ASSERT_TRUE(WaitUntil([&] { return ui.LineCount() >= startLines + 2; }));
    ASSERT_TRUE(controller->Pause());
    const std::size_t pausedLines = ui.LineCount();
    // The file count of aliT2 at the pause must not grow while workers finish their answers.
    const long long pausedFiles =
        std::distance(fs::directory_iterator(folder / "aliT2"), fs::directory_iterator());
    // Answers arrive meanwhile; once every worker has taken its own in, nothing may show.
    ASSERT_TRUE(WaitUntil([&] { return controller->Workers().AllParked(); }));
    EXPECT_EQ(ui.LineCount(), pausedLines);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "aliT2"), fs::directory_iterator()),
              pausedFiles);
    ASSERT_TRUE(controller->Resume());
    ASSERT_TRUE(WaitUntil([&] { return ui.LineCount() > pausedLines; }));  // going again
    controller->StopRun();
    const std::size_t stoppedLines = ui.LineCount();
    EXPECT_EQ(controller->Workers().running, 0);  // nothing is left that could write
    EXPECT_EQ(ui.LineCount(), stoppedLines);
    // A stopped run never writes the package, in any of the three cycles.
    EXPECT_FALSE(fs::exists(PackagePath()));
  }
  // After three interrupted runs, a full run over the same list must still succeed for all 60
  // items.
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(60s));
  const RunOutcome outcome = controller->LastOutcome();
  EXPECT_EQ(outcome.totalItems, 60);
  EXPECT_EQ(outcome.succeededItems, 60);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_TRUE(fs::exists(PackagePath()));
}

TEST_F(EndToEndTest, RetryRoundsTurnFailedAnswersIntoSuccessesAndListTheRest) {
  Start(40, 2, 0);
  market::FaultOptions faults;
  // failRate applies only under faultPathPrefix, so open-API answers fail about three times in ten
  // while pictures always arrive.
  faults.failRate = 0.3;  // of the open-API answers only: pictures always come
  faults.faultPathPrefix = "/openapi/";
  server->SetFaults(faults);
  MakeController(all);
  AddOffers(40);
  list.AppendRow("unknown", "", "http://detail/none.html", "999999");  // fails for good
  RunChoices choices;
  choices.retryRounds = 3;
  ASSERT_EQ(controller->StartRun(choices), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(120s));
  const RunOutcome outcome = controller->LastOutcome();
  ASSERT_TRUE(outcome.completed);
  // At least one answer was dropped or garbled, or the retry rounds would have had nothing to do.
  ASSERT_GT(server->faultCounts().dropped + server->faultCounts().garbled, 0);

  // The first round runs every item whose answer failed, not the unknown offer.
  int firstRound = -1;
  for (const std::string& line : ui.Messages()) {
    const std::string prefix = "  第1轮重试：";
    // std::stoi reads the leading digits after the prefix, the number of items in round 1. The
    // last such line wins.
    if (line.rfind(prefix, 0) == 0) firstRound = std::stoi(line.substr(prefix.size()));
  }
  ASSERT_GT(firstRound, 0) << "no answer failed";
  // Round 1 retries firstRound items, and the unknown offer fails as well. If none of the retried
  // items passed, failedItems would be firstRound + 1. For example, 12 retried items allow at most
  // 12 failures.
  EXPECT_LT(outcome.failedItems, firstRound + 1) << "no retried item passed";
  // 40 catalog offers plus the unknown one make 41 items, each either a success or a failure.
  EXPECT_EQ(outcome.succeededItems + outcome.failedItems, 41);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].succeeded, outcome.succeededItems);
  // The package is written once, after the last round, not once per round.
  EXPECT_EQ(ui.CountMessagesContaining("正在写文件..."), 1);

  // Each offer has at most one record, and the records are the successes.
  const std::string file = ReadFile(PackagePath());
  std::istringstream body(file.substr(1003));
  std::map<std::string, int> records;
  for (std::string gbkLine; std::getline(body, gbkLine, '\n');) {
    const std::vector<std::string> fields = SplitCsv(text::GbkToUtf8(gbkLine));
    ASSERT_EQ(fields.size(), 48u);
    // ++records[...] yields 1 only the first time an offer id appears, so any second record of it
    // fails here.
    EXPECT_EQ(++records[fields[36]], 1) << "two records of " << fields[36];
  }
  EXPECT_EQ(static_cast<int>(records.size()), outcome.succeededItems);

  // The failed list holds exactly the offers without a record, the unknown one among them.
  std::set<std::string> failed, failures, expected;
  for (std::size_t i = 0; i < 40; ++i) {
    const std::string& offerId = server->catalog().offers()[i].offerId;
    if (!records.count(offerId)) expected.insert(offerId);
  }
  expected.insert("999999");
  // The failed list is written beside the package, named after its stem with .failed.txt.
  ASSERT_EQ(outcome.failedListPath, (folder / "aliT2.failed.txt").string());
  for (const itemlist::ItemRow& row :
       itemlist::ParseListFile(ReadFile(folder / "aliT2.failed.txt")))
    failed.insert(row.offerId);
  for (const ItemFailure& failure : outcome.failures) failures.insert(failure.item.offerId);
  EXPECT_EQ(failed, expected);
  EXPECT_EQ(failures, expected);
}

// ---- price and title rules ---------------------------------------------------------------------

constexpr char kPrefix[] = "【特价】";
constexpr char kSuffix[] = "-2024新款连衣裙包邮到家七天退换";

// Replacements, prefix, suffix and the cut, and a wholesale markup rounded up to .9.
RunChoices RuleChoices(package::PackageKind kind) {
  // The price rule starts from the wholesale price, with 1.5 and 2 giving × 1.5 + 2 as RulePrice
  // computes, rounded up to a value ending in .9. Title replacements, prefix and suffix are given
  // in GBK, as list and package titles are, and the final true turns the cut on.
  RunChoices choices;
  choices.packageKind = kind;
  choices.priceRule = {rules::PriceBase::kWholesale, "1.5", "2", rules::PriceRounding::kEndInNine};
  choices.titleRules = {
      {{text::Utf8ToGbk("正品"), ""}, {text::Utf8ToGbk("女装"), text::Utf8ToGbk("女式")}},
      text::Utf8ToGbk(kPrefix),
      text::Utf8ToGbk(kSuffix),
      true};
  return choices;
}

// The title of an offer under RuleChoices before the cut (UTF-8).
std::string UncutRuleTitle(const market::Offer& offer) {
  const std::string body = ExpectedTitle(offer.subject);
  // Replacements act on the body alone, in order (正品 removed, then 女装 to 女式), before prefix and
  // suffix are added.
  return kPrefix + ReplaceEvery(ReplaceEvery(body, "正品", ""), "女装", "女式") + kSuffix;
}

// The title of an offer under RuleChoices (UTF-8): the body cut character by character so that
// the whole fits in 60 bytes of GBK.
std::string RuleTitle(const market::Offer& offer) {
  const std::string prefix = kPrefix, suffix = kSuffix;
  const std::string uncut = UncutRuleTitle(offer);
  const std::string body =
      uncut.substr(prefix.size(), uncut.size() - prefix.size() - suffix.size());
  // Prefix and suffix are always kept whole. Their GBK size is counted first, and only the body is
  // cut.
  std::size_t bytes = text::Utf8ToGbk(prefix + suffix).size();
  std::string kept;
  for (std::size_t at = 0; at < body.size();) {
    const auto lead = static_cast<unsigned char>(body[at]);
    // The UTF-8 lead byte gives the character's length: below 0x80 one byte, below 0xE0 two, below
    // 0xF0 three, else four. A Chinese character is three UTF-8 bytes but two in GBK.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string character = body.substr(at, length);
    bytes += text::Utf8ToGbk(character).size();
    // The cut stops before the first character that would pass 60 GBK bytes, so no character is
    // ever split.
    if (bytes > 60) break;
    kept += character;
    at += length;
  }
  return prefix + kept + suffix;
}

// The first price range's price × 1.5 + 2, up to the next value ending in .9, in whole
// thousandths.
std::string RulePrice(const market::Offer& offer) {
  const std::string& price = offer.priceRanges.front().price;
  const std::size_t point = price.find('.');
  // The price is read as cents, so "12.34" gives 1234.
  const long long cents =
      std::stoll(price.substr(0, point)) * 100 + std::stoll(price.substr(point + 1));
  // Cents × 15 is the price × 1.5 in thousandths, and 2000 adds 2. For "12.34": 18510 + 2000 =
  // 20510, that is 20.51.
  const long long thousandths = cents * 15 + 2000;
  // The smallest whole number w with w + 0.9 at or above the value.
  const long long whole = (thousandths - 900 + 999) / 1000;
  return std::to_string(whole) + ".9";
}

TEST_F(EndToEndTest, PriceAndTitleRulesMakeTheTaobaoPriceAndEveryTitle) {
  Start(24, 2, 0);
  MakeController(all);
  AddOffers(24);
  // The unknown offer has no title, so even with a prefix to add it must not yield a record.
  list.AppendRow("unknown", "", "", "999999");  // no title: the prefix must not make a record
  // Description pictures are downloaded too, so each offer with description images gets a folder
  // named after its title.
  ui.downloadDescriptionPictures = true;
  ASSERT_EQ(controller->StartRun(RuleChoices(package::PackageKind::kTaobaoAssistant)),
            StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(60s));
  EXPECT_EQ(controller->LastOutcome().succeededItems, 24);
  EXPECT_EQ(controller->LastOutcome().failedItems, 1);

  std::map<std::string, const market::Offer*> offers;
  for (const market::Offer& offer : server->catalog().offers()) offers[offer.offerId] = &offer;
  const std::string file = ReadFile(PackagePath());
  ASSERT_GT(file.size(), 1003u);
  std::istringstream body(file.substr(1003));
  int records = 0, cut = 0;
  for (std::string gbkLine; std::getline(body, gbkLine, '\n');) {
    gbkLine.pop_back();
    ++records;
    const std::vector<std::string> fields = SplitCsv(text::GbkToUtf8(gbkLine));
    ASSERT_EQ(fields.size(), 48u);
    const market::Offer* offer = offers[fields[36]];
    ASSERT_NE(offer, nullptr) << fields[36];
    const std::string title = RuleTitle(*offer);
    EXPECT_EQ(fields[0], title);
    // The cut keeps every title within the 60-byte GBK limit.
    EXPECT_LE(text::Utf8ToGbk(fields[0]).size(), 60u);
    cut += title != UncutRuleTitle(*offer);
    EXPECT_EQ(fields[7], RulePrice(*offer)) << offer->priceRanges.front().price;
    // Every other field is what the package holds without rules (description and pictures
    // aside: they name the folder and the files).
    std::vector<std::string> expected = SplitCsv(ExpectedRecord(*offer));
    // Title and price are rewritten by the rules, and description and pictures name the folder and
    // files, so only those four fields are taken from the file.
    for (const std::size_t rewritten : {0u, 7u, 20u, 28u}) expected[rewritten] = fields[rewritten];
    EXPECT_EQ(fields, expected);
    // The new title names the description folder.
    if (!offer->descriptionImages.empty()) {
      EXPECT_TRUE(fs::is_directory(folder / "aliT2" / FolderName(title))) << title;
    }
  }
  EXPECT_EQ(records, 24);
  // Requiring some titles cut and some not makes both paths of the cut checked in one run.
  EXPECT_GT(cut, 0) << "no title was long enough to be cut";
  EXPECT_LT(cut, 24) << "every title was cut";
}

TEST_F(EndToEndTest, TheBusinessAssistantPackageTakesTheTitleRulesOnly) {
  Start(12, 2, 0);
  MakeController(all);
  AddOffers(12);
  // Each record of a package with its picture field left out, by offer id.
  auto recordsOf = [&](const std::string& path) {
    // The business assistant package holds UTF-16LE text after a 1086-byte header and ends with
    // two more bytes, which are dropped. Lines end in "\r\n" and values are tab-separated, 25 per
    // record. Value 0 is the offer id, and value 3, the pictures, is cleared so the two runs can
    // be compared.
    const std::string file = ReadFile(path);
    std::map<std::string, std::vector<std::string>> records;
    EXPECT_GT(file.size(), 1086u + 2) << path;
    // Returning early on a short file keeps the substr calls below within range.
    if (file.size() <= 1086 + 2) return records;
    const std::string body = testing::Utf16LeToUtf8(file.substr(1086, file.size() - 1086 - 2));
    for (const std::string& line : Split(body.substr(0, body.size() - 2), "\r\n")) {
      std::vector<std::string> values = Split(line, "\t");
      EXPECT_EQ(values.size(), 25u) << line;
      values[3].clear();
      records[values[0]] = values;
    }
    return records;
  };
  RunChoices plain;
  plain.packageKind = package::PackageKind::kBusinessAssistant;
  ASSERT_EQ(controller->StartRun(plain), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(60s));
  const auto without = recordsOf(PackagePath());

  // The second run writes to another file, so the first package stays readable for the comparison.
  controller->SetSaveTarget(SaveTarget::FromPath((folder / "rules.csv").string()));
  ASSERT_EQ(controller->StartRun(RuleChoices(package::PackageKind::kBusinessAssistant)),
            StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(60s));
  const auto with = recordsOf((folder / "rules.csv").string());

  ASSERT_EQ(with.size(), 12u);
  ASSERT_EQ(without.size(), 12u);
  for (const market::Offer& offer : server->catalog().offers()) {
    std::vector<std::string> expected = without.at(offer.offerId);
    // Only the quoted title differs, so the price rule has no effect on this package kind.
    expected[1] = "\"" + RuleTitle(offer) + "\"";
    EXPECT_EQ(with.at(offer.offerId), expected);
  }
}

TEST_F(EndToEndTest, DefaultRulesFromTheSettingsLeaveThePackageAsItIs) {
  Start(12, 2, 0);
  MakeController(all);
  AddOffers(12);
  // The rules a program without rule settings hands to the run.
  RunChoices choices;
  // Settings left at their defaults give the rules a run without rule settings receives.
  choices.priceRule = *rules::PriceRuleFromSettings(settings::PriceSettings{});
  choices.titleRules = rules::TitleRulesFromSettings(settings::TitleSettings{});
  ASSERT_EQ(controller->StartRun(choices), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle(60s));
  const std::string file = ReadFile(PackagePath());
  std::map<std::string, const market::Offer*> offers;
  for (const market::Offer& offer : server->catalog().offers()) offers[offer.offerId] = &offer;
  std::istringstream body(file.substr(1003));
  int records = 0;
  for (std::string gbkLine; std::getline(body, gbkLine, '\n');) {
    gbkLine.pop_back();
    ++records;
    std::vector<std::string> fields = SplitCsv(text::GbkToUtf8(gbkLine));
    ASSERT_EQ(fields.size(), 48u);
    const market::Offer* offer = offers[fields[36]];
    ASSERT_NE(offer, nullptr);
    const std::string line = text::GbkToUtf8(gbkLine);
    // With default rules each record equals ExpectedRecord once its picture field is put in, so
    // title and price come out untouched.
    EXPECT_EQ(line, ReplaceEvery(ExpectedRecord(*offer), kPictures, fields[28]));
  }
  EXPECT_EQ(records, 12);
}

}  // namespace
}  // namespace marrowfin::pipeline
