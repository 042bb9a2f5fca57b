// Retry rounds of failed items and the list of the items still failed, with the fake network.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fake_network.h"
#include "itemlist/item_list.h"
#include "itemlist/list_export.h"
#include "itemlist/list_file.h"
#include "package/taobao_package.h"
#include "pipeline/failed_items.h"
#include "pipeline/run_controller.h"
#include "support/files.h"
#include "support/picture_bytes.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeMarket;
using testing::FakeNetwork;
using testing::ReadFile;
using testing::RecordingUi;

const std::string kGoodPrefix = "<subject>S";
// An answer that cannot be read: the item fails for a reason another attempt may clear.
const std::string kUnreadable;
// A readable answer without a title: the item fails for good.
const std::string kUntitled = testing::OfferAnswer("<amount>1</amount>");

class RetryRoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One credential: an attempt is one request unless the answer carries an error message.
    pool = {{"k1", "s1"}};
    market->answer = [this](const std::string&, const std::string& offerId) {
      return Answer(offerId);
    };
    controller = std::make_unique<RunController>(list, ui, pool);
    controller->SetNetworkFactory([this] { return std::make_unique<FakeNetwork>(market); });
    controller->SetSaveTarget(SaveTarget::FromPath(PackagePath()));
  }
  void TearDown() override { controller.reset(); }

  // The k-th request for an offer gets the k-th answer of its script (the last one once they run
  // out); an offer without a script always gets a good answer titled "S<id>".
  std::string Answer(const std::string& offerId) {
    const auto found = scripts.find(offerId);
    const std::string good = testing::OfferAnswer(kGoodPrefix + offerId + "</subject>");
    if (found == scripts.end()) return good;
    const std::size_t attempt = static_cast<std::size_t>(Requests(offerId)) - 1;
    const std::string& step = found->second[std::min(attempt, found->second.size() - 1)];
    return step == "good" ? good : step;
  }
  int Requests(const std::string& offerId) {
    int count = 0;
    for (const auto& [appkey, id] : market->Requests()) count += id == offerId;
    return count;
  }
  std::string PackagePath() const { return (folder / "aliT1.csv").string(); }
  fs::path FailedListFile() const { return folder / "aliT1.failed.txt"; }
  void AddRows(int count) {
    for (int i = 1; i <= count; ++i) {
      const std::string id = std::to_string(i);
      list.AppendRow("n" + id, "1." + id, "http://detail/" + id + ".html", id);
    }
  }
  RunChoices Rounds(int rounds) const {
    RunChoices choices;
    choices.retryRounds = rounds;
    return choices;
  }
  void RunToEnd(int rounds) {
    ASSERT_EQ(controller->StartRun(Rounds(rounds)), StartResult::kStarted);
    ASSERT_TRUE(controller->WaitUntilIdle());
  }
  // The titles of the package's records, one entry per record.
  std::multiset<std::string> PackageTitles() const {
    const std::string file = ReadFile(PackagePath());
    EXPECT_EQ(file.substr(0, package::TaobaoPackageHeader().size()),
              package::TaobaoPackageHeader());
    std::multiset<std::string> titles;
    std::istringstream body(
        file.substr(std::min(file.size(), package::TaobaoPackageHeader().size())));
    for (std::string line; std::getline(body, line);) titles.insert(line.substr(0, line.find(',')));
    return titles;
  }
  bool WaitForLine(const std::string& needle) const {
    return testing::WaitUntil([&] { return !ui.MessagesContaining(needle).empty(); });
  }

  testing::TempFolder m_temp{"marrowfin-retry"};
  const fs::path folder = m_temp.path();
  api::CredentialPool pool;
  itemlist::ItemList list;
  RecordingUi ui;
  std::shared_ptr<FakeMarket> market = std::make_shared<FakeMarket>();
  std::map<std::string, std::vector<std::string>> scripts;  // set before the run starts
  std::unique_ptr<RunController> controller;
};

TEST_F(RetryRoundsTest, AnItemThatPassesOnRetryGetsOneRecordAndIsCountedOnce) {
  AddRows(6);
  scripts["3"] = {kUnreadable, "good"};
  scripts["5"] = {kUntitled, "good"};  // an empty title is not asked for again
  RunToEnd(2);

  EXPECT_EQ(Requests("3"), 2);
  EXPECT_EQ(Requests("5"), 1);
  EXPECT_EQ(PackageTitles(),
            (std::multiset<std::string>{"\"S1\"", "\"S2\"", "\"S3\"", "\"S4\"", "\"S6\""}));
  EXPECT_EQ(ui.MessagesContaining("轮重试").size(), 1u);
  ASSERT_EQ(ui.MessagesContaining("  第1轮重试：1 个宝贝").size(), 1u);
  const std::vector<std::string> completions = ui.MessagesContaining("正在写文件...");
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_NE(completions[0].find(" 下载完成！成功： 5 失败：1 正在写文件..."), std::string::npos);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].total, 6);
  EXPECT_EQ(ui.Summaries()[0].succeeded, 5);
  EXPECT_EQ(ui.Summaries()[0].failed, 1);
  EXPECT_EQ(ui.Messages().back(), " 文件写成功！");

  const RunOutcome outcome = controller->LastOutcome();
  EXPECT_EQ(outcome.retryRounds, 1);
  EXPECT_EQ(outcome.succeededItems, 5);
  EXPECT_EQ(outcome.successes.size(), 5u);
  EXPECT_EQ(std::count_if(outcome.successes.begin(), outcome.successes.end(),
                          [](const ClaimedItem& item) { return item.offerId == "3"; }),
            1);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].item.offerId, "5");
  EXPECT_EQ(outcome.failures[0].reason, FailureReason::kEmptyTitle);
  EXPECT_EQ(outcome.failures[0].itemNumber, 5);
  const RunSnapshot counters = controller->Counters();
  EXPECT_EQ(counters.itemsDone, 6);
  EXPECT_EQ(counters.succeededItems, 5);
}

// An item none of whose main pictures came gets no record, is asked for again in the retry
// round, and is listed as failed when its pictures fail again; the items whose pictures came
// are packaged.
TEST_F(RetryRoundsTest, AnItemWhoseMainPicturesNeverComeIsRetriedAndListed) {
  AddRows(3);
  market->pictures["http://img/ok.jpg"] = testing::JpegBytes("ok");
  const auto withPicture = [](const std::string& id, const std::string& address) {
    return testing::OfferAnswer(kGoodPrefix + id + "</subject><imageList><originalImageURI>" +
                                address + "</originalImageURI></imageList>");
  };
  scripts["1"] = {withPicture("1", "http://img/ok.jpg")};
  scripts["2"] = {withPicture("2", "http://img/gone.jpg")};
  RunToEnd(1);

  EXPECT_EQ(Requests("2"), 2);
  EXPECT_EQ(PackageTitles(), (std::multiset<std::string>{"\"S1\"", "\"S3\""}));
  const RunOutcome outcome = controller->LastOutcome();
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].item.offerId, "2");
  EXPECT_EQ(outcome.failures[0].reason, FailureReason::kNoMainPictures);
  EXPECT_EQ(outcome.failedListPath, FailedListFile().string());
  EXPECT_EQ(ReadFile(FailedListFile()), itemlist::ListFileText({RowOf(outcome.failures[0].item)}));
  EXPECT_EQ(ui.MessagesContaining("主图下载失败 第：1 张：http://img/gone.jpg，无应答").size(), 2u);
  // Only the picture that came lies in the picture folder.
  int files = 0;
  for (const auto& item : fs::recursive_directory_iterator(folder / "aliT1"))
    files += item.is_regular_file();
  EXPECT_EQ(files, 1);
}

// The main picture files that lie in the picture folder.
std::set<fs::path> PictureFiles(const fs::path& folder) {
  std::set<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder))
    if (item.is_regular_file()) files.insert(item.path());
  return files;
}

// An item written without some of its main pictures is run again by the retry rounds; the record
// with more main pictures stays, in the place of the first (one record per item), and only its
// picture files stay. A later attempt that fails leaves the record as it was.
TEST_F(RetryRoundsTest, AnItemLackingMainPicturesKeepsItsBetterRecord) {
  struct LackingCase {
    const char* name;
    int rounds;                              // the run's choice
    int roundsMade;                          // the rounds that ran
    std::vector<std::string> answers;        // the item's answers, attempt by attempt
    std::vector<std::string> secondPicture;  // the bytes of its second picture, request by request
    int entries;                             // picture entries of its record at the end
    int missing;                             // its missing pictures at the end (0: complete)
  };
  const std::string answer = testing::OfferAnswer(
      kGoodPrefix +
      "2</subject><imageList><originalImageURI>http://img/a.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/b.jpg</originalImageURI></imageList>");
  const LackingCase cases[] = {
      // Both requests of the pass over the list fail; the retry round's first brings it.
      {"completed in a retry round", 2, 1, {answer}, {"", "", testing::JpegBytes("b")}, 2, 0},
      {"never comes", 2, 2, {answer}, {""}, 1, 1},
      {"no retry round", 0, 0, {answer}, {"", "", testing::JpegBytes("b")}, 1, 1},
      {"the retry gets no answer",
       1,
       1,
       {answer, kUnreadable},
       {"", "", testing::JpegBytes("b")},
       1,
       1},
  };
  for (const LackingCase& c : cases) {
    SCOPED_TRACE(c.name);
    list.DeleteAllRows();
    AddRows(3);
    scripts = {{"2", c.answers}};
    market->requests.clear();
    market->pictureRequests.clear();
    market->pictures = {{"http://img/a.jpg", testing::JpegBytes("a")}};
    market->pictureAttempts = {{"http://img/b.jpg", c.secondPicture}};
    fs::remove_all(folder / "aliT1");
    const std::size_t linesBefore = ui.LineCount();
    RunToEnd(c.rounds);
    const std::vector<std::string> lines = ui.Messages();
    EXPECT_EQ(std::count(lines.begin() + static_cast<long>(linesBefore), lines.end(),
                         "  缺主图 第：2/3 个宝贝:n2，缺 1 张主图"),
              c.missing);

    const RunOutcome outcome = controller->LastOutcome();
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.succeededItems, 3);
    EXPECT_EQ(outcome.successes.size(), 3u);
    if (c.missing == 0) {
      EXPECT_TRUE(outcome.incomplete.empty());
    } else {
      ASSERT_EQ(outcome.incomplete.size(), 1u);
      EXPECT_EQ(outcome.incomplete[0].item.offerId, "2");
      EXPECT_EQ(outcome.incomplete[0].itemNumber, 2);
      EXPECT_EQ(outcome.incomplete[0].missingMainPictures, c.missing);
    }
    EXPECT_EQ(outcome.retryRounds, c.roundsMade);
    EXPECT_EQ(Requests("2"), 1 + c.roundsMade);

    // One record per item, the lacking item's in its first place; it names exactly the
    // picture files that lie in the folder.
    const std::string file = ReadFile(PackagePath());
    const std::string body = file.substr(package::TaobaoPackageHeader().size());
    std::vector<std::string> records;
    std::istringstream bodyLines(body);
    for (std::string line; std::getline(bodyLines, line);) records.push_back(line);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& r) { return r.starts_with("\"S2\""); }),
              1);
    const auto record = std::find_if(records.begin(), records.end(),
                                     [](const std::string& r) { return r.starts_with("\"S2\""); });
    std::set<fs::path> named;
    for (std::size_t at = 0; (at = record->find(":1:", at)) != std::string::npos; at += 3) {
      EXPECT_EQ(record->substr(at + 3, 1), std::to_string(named.size()));
      named.insert(folder / "aliT1" / (record->substr(at - 32, 32) + ".tbi"));
    }
    EXPECT_EQ(static_cast<int>(named.size()), c.entries);
    EXPECT_EQ(PictureFiles(folder / "aliT1"), named);
  }
}

TEST_F(RetryRoundsTest, AnItemKeepsItsNumberAndTotalInEveryRound) {
  AddRows(4);
  scripts["2"] = {kUnreadable, kUnreadable, "good"};
  RunToEnd(3);
  // Both attempts and the success frame the item with its number of the pass over the list.
  const std::string item = "  开始下载 第：2/4 个宝贝:n2";
  EXPECT_EQ(ui.MessagesContaining(item).size(), 3u);
  EXPECT_EQ(ui.MessagesContaining("  下载完毕 第：2/4  个宝贝   宝贝主图数据！").size(), 3u);
  const std::vector<std::string> done = ui.MessagesContaining(" 第：2/4 个宝贝 下载完成！");
  // The completion line names the completing worker's last item, which may be this one.
  EXPECT_EQ(std::count_if(done.begin(), done.end(),
                          [](const std::string& line) { return line.ends_with("下载完成！"); }),
            3);
  // Only item 2 is run again, and its lines of a round follow that round's line.
  const std::vector<std::string> lines = ui.Messages();
  std::vector<std::size_t> roundAt, itemAt;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("轮重试") != std::string::npos) roundAt.push_back(i);
    if (lines[i].find(item) != std::string::npos) itemAt.push_back(i);
  }
  // An item line and a main-picture line per attempt: four items, then item 2 twice more.
  EXPECT_EQ(ui.MessagesContaining("  开始下载 第：").size(), 2u * (4 + 1 + 1));
  EXPECT_EQ(ui.MessagesContaining("  第1轮重试：1 个宝贝").size(), 1u);
  EXPECT_EQ(ui.MessagesContaining("  第2轮重试：1 个宝贝").size(), 1u);
  ASSERT_EQ(roundAt.size(), 2u);
  ASSERT_EQ(itemAt.size(), 3u);
  EXPECT_LT(itemAt[0], roundAt[0]);
  EXPECT_LT(roundAt[0], itemAt[1]);
  EXPECT_LT(itemAt[1], roundAt[1]);
  EXPECT_LT(roundAt[1], itemAt[2]);
  EXPECT_EQ(controller->LastOutcome().succeededItems, 4);
  EXPECT_FALSE(fs::exists(FailedListFile()));
}

TEST_F(RetryRoundsTest, RoundsRunTheItemsReadWhenTheyWereClaimedWhateverTheListHoldsNow) {
  AddRows(3);
  scripts["2"] = {kUnreadable, "good"};
  // The user replaces the list as the round begins: the round runs the item it had.
  // The round's line is written while every other worker waits, so it is the last line here.
  std::atomic<bool> replaced{false};
  ui.SetLineHook([&] {
    if (ui.Messages().back().find("轮重试") == std::string::npos) return;
    if (!replaced.exchange(true)) list.ReplaceRows({{"other", "9.9", "http://other", "77"}});
  });
  RunToEnd(1);
  ui.SetLineHook({});
  EXPECT_TRUE(replaced);
  EXPECT_EQ(Requests("2"), 2);
  EXPECT_EQ(Requests("77"), 0);
  EXPECT_EQ(ui.MessagesContaining("  开始下载 第：2/3 个宝贝:n2").size(), 2u);
  const RunOutcome outcome = controller->LastOutcome();
  const ClaimedItem expected{"2", "n2", "http://detail/2.html", "1.2"};
  EXPECT_EQ(std::count(outcome.successes.begin(), outcome.successes.end(), expected), 1);
  EXPECT_EQ(outcome.succeededItems, 3);
}

TEST_F(RetryRoundsTest, RoundsEndAtTheChosenNumberOrWhenNothingIsLeftToRetry) {
  const struct {
    int rounds;
    std::vector<std::string> script;
    int requests;    // for the scripted offer
    int roundLines;  // rounds made
    bool fails;
  } cases[] = {
      {0, {kUnreadable}, 1, 0, true},
      {1, {kUnreadable}, 2, 1, true},
      {3, {kUnreadable}, 4, 3, true},
      {9, {kUnreadable}, 6, 5, true},  // at most five rounds
      {-2, {kUnreadable}, 1, 0, true},
      {5, {kUnreadable, "good"}, 2, 1, false},
      {5, {kUnreadable, kUntitled}, 2, 1, true},  // failed again, for good this time
      {5, {kUntitled}, 1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rounds << " rounds, " << c.script.size() << " steps");
    list.DeleteAllRows();
    AddRows(2);
    market->requests.clear();
    scripts = {{"1", c.script}};
    const std::size_t before = ui.LineCount();
    RunToEnd(c.rounds);
    EXPECT_EQ(Requests("1"), c.requests);
    EXPECT_EQ(Requests("2"), 1);
    const std::vector<std::string> lines = ui.Messages();
    const auto rounds = std::count_if(
        lines.begin() + static_cast<long>(before), lines.end(),
        [](const std::string& line) { return line.find("轮重试：1 个宝贝") != std::string::npos; });
    EXPECT_EQ(rounds, c.roundLines);
    const RunOutcome outcome = controller->LastOutcome();
    EXPECT_EQ(outcome.retryRounds, c.roundLines);
    EXPECT_EQ(outcome.failedItems, c.fails ? 1 : 0);
    ASSERT_EQ(outcome.failures.size(), c.fails ? 1u : 0u);
    EXPECT_EQ(fs::exists(FailedListFile()), c.fails);
  }
}

TEST_F(RetryRoundsTest, PauseHoldsARetryRound) {
  AddRows(3);
  scripts["1"] = {kUnreadable, "good"};
  // Long enough that the pause comes before the retried answer even on a loaded machine.
  market->latency = 300ms;
  ASSERT_EQ(controller->StartRun(Rounds(2)), StartResult::kStarted);
  ASSERT_TRUE(WaitForLine("  第1轮重试：1 个宝贝"));
  ASSERT_TRUE(controller->Pause());
  const std::size_t held = ui.LineCount();
  EXPECT_EQ(controller->Counters().retryRound, 1);
  EXPECT_EQ(controller->Counters().itemsDone, 3);
  // The answer arrives meanwhile; once the worker asking for it has taken it in (the four others
  // wait for the next round, where no pause holds them), nothing may show.
  ASSERT_TRUE(testing::WaitUntil([&] { return controller->Workers().AllParked(); }));
  EXPECT_EQ(ui.LineCount(), held);
  EXPECT_FALSE(fs::exists(PackagePath()));
  EXPECT_EQ(controller->Counters().succeededItems, 2);
  ASSERT_TRUE(controller->Resume());
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_EQ(PackageTitles().size(), 3u);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].succeeded, 3);
  EXPECT_EQ(controller->Counters().itemsDone, 3);
}

TEST_F(RetryRoundsTest, StopDuringARoundEndsEveryWorkerAndLeavesNothingBehind) {
  AddRows(3);
  scripts["1"] = {kUnreadable, "good"};
  market->latency = 300ms;
  // Two rounds allowed: while the one retried item is asked for, the four other workers wait for
  // the next round, and the stop has to end them too.
  ASSERT_EQ(controller->StartRun(Rounds(2)), StartResult::kStarted);
  ASSERT_TRUE(WaitForLine("  第1轮重试：1 个宝贝"));
  controller->StopRun();  // returns only once every worker has ended
  EXPECT_EQ(controller->State(), RunState::kIdle);
  const std::size_t lines = ui.LineCount();
  EXPECT_EQ(controller->Workers().running, 0);  // nothing is left that could write
  EXPECT_EQ(ui.LineCount(), lines);
  EXPECT_FALSE(fs::exists(PackagePath()));
  EXPECT_FALSE(fs::exists(FailedListFile()));
  EXPECT_TRUE(ui.Summaries().empty());
  EXPECT_FALSE(controller->LastOutcome().completed);
  EXPECT_TRUE(ui.MessagesContaining("正在写文件").empty());
}

TEST_F(RetryRoundsTest, TheFailedListHoldsTheItemsStillFailedAsAListFile) {
  AddRows(6);
  scripts["2"] = {kUntitled};
  scripts["5"] = {kUnreadable};
  scripts["6"] = {kUnreadable, kUnreadable};
  // No retry rounds: the list is written all the same, and no line tells of it.
  RunToEnd(0);
  const RunOutcome outcome = controller->LastOutcome();
  EXPECT_EQ(outcome.failedListPath, FailedListFile().string());
  EXPECT_FALSE(outcome.failedListLost);
  // Each item's eight lines, then a line per failed item in the order of their numbers.
  EXPECT_EQ(ui.LineCount(), 1 + 6 * 8 + 3 + 2u);
  const std::vector<std::string> lines = ui.Messages();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end() - 2),
            (std::vector<std::string>{"  失败 第：2/6 个宝贝:n2，标题为空",
                                      "  失败 第：5/6 个宝贝:n5，应答无法读取",
                                      "  失败 第：6/6 个宝贝:n6，应答无法读取"}));
  const std::vector<itemlist::ItemRow> expected = {
      {"n2", "1.2", "http://detail/2.html", "2"},
      {"n5", "1.5", "http://detail/5.html", "5"},
      {"n6", "1.6", "http://detail/6.html", "6"},
  };
  EXPECT_EQ(itemlist::ParseListFile(ReadFile(FailedListFile())), expected);
  EXPECT_EQ(ReadFile(FailedListFile()),
            "n2||2||1.2||http://detail/2.html\r\n"
            "n5||5||1.5||http://detail/5.html\r\n"
            "n6||6||1.6||http://detail/6.html\r\n");

  // Run again from that list, with a round: what passes leaves the list.
  ASSERT_TRUE(itemlist::ImportList(FailedListFile(), list));
  market->requests.clear();
  scripts["5"] = {kUnreadable, "good"};
  scripts["6"] = {kUnreadable, "good"};
  RunToEnd(1);
  EXPECT_EQ(itemlist::ParseListFile(ReadFile(FailedListFile())),
            (std::vector<itemlist::ItemRow>{expected[0]}));

  // Nothing failed: the earlier list is removed.
  list.ReplaceRows({expected[2]});
  scripts.clear();
  RunToEnd(0);
  EXPECT_FALSE(fs::exists(FailedListFile()));
  EXPECT_TRUE(controller->LastOutcome().failedListPath.empty());
  EXPECT_FALSE(controller->LastOutcome().failedListLost);
}

TEST_F(RetryRoundsTest, AFailedListThatCannotBeWrittenIsLoggedAsALoss) {
  // A folder in the list's place that cannot be replaced or removed, made once each run has
  // started: one that is there before is refused with the save target.
  ui.SetLineHook([this] {
    std::error_code error;
    fs::create_directories(FailedListFile() / "keep", error);
  });
  AddRows(2);
  scripts["1"] = {kUntitled};
  RunToEnd(0);
  RunOutcome outcome = controller->LastOutcome();
  EXPECT_TRUE(outcome.packageWritten);
  EXPECT_TRUE(outcome.failedListLost);
  EXPECT_TRUE(outcome.failedListPath.empty());
  std::vector<std::string> lines = ui.Messages();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], " 文件写成功！");
  EXPECT_EQ(lines.back(), " 失败宝贝列表写失败：" + FailedListFile().string());
  ASSERT_EQ(ui.Summaries().size(), 1u);

  scripts.clear();
  fs::remove_all(FailedListFile());
  RunToEnd(0);
  outcome = controller->LastOutcome();
  EXPECT_TRUE(outcome.failedListLost);
  EXPECT_EQ(ui.Messages().back(), " 失败宝贝列表删除失败：" + FailedListFile().string());
}

TEST_F(RetryRoundsTest, TheFailedListStaysBesideThePackageTheRunStartedWith) {
  AddRows(2);
  scripts["2"] = {kUntitled};
  market->latency = 200ms;
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  const std::string changed = (folder / "other.name.csv").string();
  controller->SetSaveTarget(SaveTarget::FromPath(changed));  // "更改" during the run
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_TRUE(fs::exists(FailedListFile()));
  EXPECT_FALSE(fs::exists(folder / "other.failed.txt"));
  EXPECT_EQ(controller->LastOutcome().failedListPath, FailedListFile().string());
}

TEST(FailedItemsTest, OnlyReasonsAnotherAttemptMayClearAreRetried) {
  const struct {
    FailureReason reason;
    bool retried;
    const char* text;
  } cases[] = {
      {FailureReason::kNoAnswer, true, "无应答"},
      {FailureReason::kAnswerNotLoadable, true, "应答无法读取"},
      {FailureReason::kErrorAnswer, true, "接口返回错误"},
      {FailureReason::kEmptyTitle, false, "标题为空"},
      {FailureReason::kNoMainPictures, true, "主图全部下载失败"},
      {FailureReason::kRecordNotStored, false, "记录未能保存"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayPassOnRetry(c.reason), c.retried) << c.text;
    EXPECT_EQ(text::GbkToUtf8(FailureReasonText(c.reason)), c.text);
  }
}

TEST(FailedItemsTest, TheListIsNamedAfterThePackagesBaseName) {
  EXPECT_EQ(FailedListPath(SaveTarget::FromPath("/d/aliT5.csv")), "/d/aliT5.failed.txt");
  EXPECT_EQ(FailedListPath(SaveTarget::FromPath("/d/a.b.csv")), "/d/a.failed.txt");
  EXPECT_EQ(FailedListPath(SaveTarget::FromPath("p.csv")), "p.failed.txt");
}

}  // namespace
}  // namespace marrowfin::pipeline
