/*
 * Runs RunWorker for worker 1 alone against a FakeNetwork whose FakeMarket answers offer requests
 * through a lambda set by each test and serves picture bytes from a map keyed by URL. The tests
 * then check the lines RecordingUi recorded, the run counters and the appkey of each request.
 * WorkerFixture builds the credential pool, the item list and a temporary folder, and RunOneWorker
 * wires them into a RunContext before calling the worker. The cases cover the exact log of one
 * item, an item without a title, credential rotation with retries and give-ups, where the failure
 * lines fall, and a row removed before the worker reads it.
 */
#include "pipeline/stages/download_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_network.h"
#include "itemlist/item_list.h"
#include "package/taobao_package.h"
#include "pipeline/inside/run_context_internal.h"
#include "support/picture_bytes.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::FakeMarket;
using testing::FakeNetwork;
using testing::RecordingUi;

struct WorkerFixture {
  // Credentials are numbered from 1, so a fixture of 3 holds appkeys k1, k2 and k3, the names the
  // rotation cases use.
  explicit WorkerFixture(int credentialCount) {
    for (int i = 1; i <= credentialCount; ++i)
      pool.push_back({"k" + std::to_string(i), "secret" + std::to_string(i)});
  }

  // Runs worker 1 alone over every row of the list.
  std::unique_ptr<RunContext> RunOneWorker() {
    RunContext::Services services;
    services.itemList = &list;
    services.ui = &ui;
    services.credentials = &pool;
    services.saveTarget = SaveTarget::FromPath(folder.string() + "/p.csv");
    auto run = std::make_unique<RunContext>(services, std::make_unique<FakeNetwork>(market));
    // The worker prints this total as the denominator of its progress lines, as in 第：1/1.
    run->counters().totalItems = list.RowCount();
    // Picture files go under the folder named after the package file's stem (p for p.csv), so it
    // is created before the worker runs.
    fs::create_directory(folder / "p");
    RunWorker(*run, 1);
    return run;
  }

  api::CredentialPool pool;
  itemlist::ItemList list;
  RecordingUi ui;
  std::shared_ptr<FakeMarket> market = std::make_shared<FakeMarket>();
  // Members are initialised in declaration order, so the temporary folder must come before folder,
  // which copies its path.
  testing::TempFolder m_temp{"marrowfin-worker"};
  const fs::path folder = m_temp.path();
};

TEST(DownloadWorkerTest, LogsEveryStageOfAnItemInOrder) {
  WorkerFixture f(1);
  f.list.AppendRow(text::Utf8ToGbk("名字"), "1.0", "http://x", "101");
  f.market->answer = [](const std::string&, const std::string&) {
    // Both originalImageURI entries match keys of the pictures map below, so both downloads
    // succeed and log their 正在下载 lines.
    return testing::OfferAnswer(
        "<subject>T</subject><imageList><originalImageURI>http://p/1</originalImageURI>"
        "</imageList><imageList><originalImageURI>http://p/2</originalImageURI></imageList>");
  };
  f.market->pictures = {{"http://p/1", testing::JpegBytes("one")},
                        {"http://p/2", testing::JpegBytes("two")}};
  auto run = f.RunOneWorker();
  const std::vector<std::string> expected = {
      "线程：1  开始下载 第：1/1 个宝贝:名字",
      "线程：1  开始获取 第：1/1 个宝贝   基本信息！",
      "线程：1  获取成功 第：1/1 个宝贝   基本信息！",
      "线程：1  开始获取 第：1/1  个宝贝   描述信息！",
      "线程：1  成功获取 第：1/1  个宝贝   描述信息！",
      "  开始下载 第：1/1  个宝贝   宝贝主图数据！",
      "  正在下载 第：1  张 宝贝主图数据... ",
      "  正在下载 第：2  张 宝贝主图数据... ",
      "  下载完毕 第：1/1  个宝贝   宝贝主图数据！",
      " 线程：1 第：1/1 个宝贝 下载完成！",
  };
  EXPECT_EQ(f.ui.Messages(), expected);
  EXPECT_EQ(run->counters().succeededItems, 1);
  EXPECT_EQ(run->counters().finishedWorkers, 1);
  EXPECT_EQ(run->counters().packageBody.RecordCount(), 1);
  // Alone it is not the fifth to finish: no completion.
  EXPECT_TRUE(f.ui.Summaries().empty());
  // With no completion there is no summary, and the package file is never written.
  EXPECT_FALSE(fs::exists(f.folder / "p.csv"));
}

TEST(DownloadWorkerTest, AnItemWithoutTitleGetsNoRecord) {
  WorkerFixture f(1);
  f.list.AppendRow("a", "", "", "1");
  f.list.AppendRow("b", "", "", "2");
  f.market->answer = [](const std::string&, const std::string& offerId) {
    // Offer 1 answers with an amount but no subject, so only offer 2 yields a record, and the body
    // opens with its quoted title "B".
    return testing::OfferAnswer(offerId == "1" ? "<amount>3</amount>" : "<subject>B</subject>");
  };
  auto run = f.RunOneWorker();
  EXPECT_EQ(run->counters().succeededItems, 1);
  EXPECT_EQ(run->counters().packageBody.RecordCount(), 1);
  EXPECT_EQ(run->counters().packageBody.ToString().substr(0, 4), "\"B\",");
  // Both items end with their completion line all the same.
  int done = 0;
  for (const std::string& line : f.ui.Messages())
    done += line.find("下载完成！") != std::string::npos;
  EXPECT_EQ(done, 2);
}

// One row of the rotation table: pool size, appkeys the fake rejects, number of items, expected
// appkey of every request, expected retry and give-up line counts, and expected successes.
struct RotationCase {
  const char* name;
  int credentials;
  std::set<std::string> bad;
  int items;
  std::vector<std::string> appkeys;  // every request in order
  int retryLines;
  int giveUpLines;
  int succeeded;
};

TEST(DownloadWorkerTest, CredentialRotationAndRetries) {
  // In "one bad", item 2 goes to k2, is rejected and logs one retry line, then succeeds on k3, and
  // item 3 continues with k1. In "all bad", each item makes four requests (three retry lines, one
  // give-up line) before it fails, and the second item starts again at k1. With one credential,
  // "single bad" shows two requests: one retry, then the give-up.
  const RotationCase cases[] = {
      {"all good", 3, {}, 4, {"k1", "k2", "k3", "k1"}, 0, 0, 4},
      {"one bad", 3, {"k2"}, 3, {"k1", "k2", "k3", "k1"}, 1, 0, 3},
      {"all bad",
       3,
       {"k1", "k2", "k3"},
       2,
       {"k1", "k2", "k3", "k1", "k1", "k2", "k3", "k1"},
       6,
       2,
       0},
      {"single bad", 1, {"k1"}, 1, {"k1", "k1"}, 1, 1, 0},
      {"bad first credential", 2, {"k1"}, 2, {"k1", "k2", "k1", "k2"}, 2, 0, 2},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerFixture f(c.credentials);
    for (int i = 1; i <= c.items; ++i) f.list.AppendRow("n", "", "", std::to_string(i));
    const std::set<std::string> bad = c.bad;
    // The lambda keeps its own copy of the rejected set.
    f.market->answer = [bad](const std::string& appkey, const std::string&) {
      return bad.count(appkey) ? testing::ErrorAnswer()
                               : testing::OfferAnswer("<subject>S</subject>");
    };
    auto run = f.RunOneWorker();
    std::vector<std::string> appkeys;
    for (const auto& [appkey, offerId] : f.market->Requests()) appkeys.push_back(appkey);
    EXPECT_EQ(appkeys, c.appkeys);
    int retries = 0, giveUps = 0;
    for (const std::string& line : f.ui.Messages()) {
      if (line.find("个宝贝下载失败！正在重试！") != std::string::npos) ++retries;
      if (line.find("个宝贝下载失败！####################请联系工具开始页下方的在线客服！") !=
          std::string::npos)
        ++giveUps;
    }
    EXPECT_EQ(retries, c.retryLines);
    EXPECT_EQ(giveUps, c.giveUpLines);
    EXPECT_EQ(run->counters().succeededItems, c.succeeded);
  }
}

TEST(DownloadWorkerTest, RetryLinesFollowTheNewAnswerAndNameTheItem) {
  WorkerFixture f(1);
  f.list.AppendRow("n", "", "", "7");
  f.market->answer = [](const std::string&, const std::string&) { return testing::ErrorAnswer(); };
  f.RunOneWorker();
  const std::vector<std::string> lines = f.ui.Messages();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "线程：1  第1个宝贝下载失败！正在重试！");
  EXPECT_EQ(lines[2],
            "线程：1  第1个宝贝下载失败！####################请联系工具开始页下方的在线客服！");
  EXPECT_EQ(lines[3], "线程：1  开始获取 第：1/1 个宝贝   基本信息！");
}

TEST(DownloadWorkerTest, ARowDeletedMeanwhileReadsAsEmpty) {
  WorkerFixture f(1);
  f.list.AppendRow("n", "", "", "7");
  f.market->answer = [](const std::string&, const std::string&) {
    return testing::OfferAnswer("<subject>S</subject>");
  };
  // The context is built by hand, not through RunOneWorker, so the rows can be removed after
  // totalItems is set but before the worker reads them.
  RunContext::Services services;
  services.itemList = &f.list;
  services.ui = &f.ui;
  services.credentials = &f.pool;
  services.saveTarget = SaveTarget::FromPath(f.folder.string() + "/p.csv");
  RunContext run(services, std::make_unique<FakeNetwork>(f.market));
  run.counters().totalItems = 1;
  f.list.DeleteAllRows();
  RunWorker(run, 1);
  ASSERT_EQ(f.market->Requests().size(), 1u);
  // The deleted row reads as empty: the request still goes out with an empty offer id, and the
  // start line ends with an empty name.
  EXPECT_EQ(f.market->Requests()[0].second, "");
  EXPECT_EQ(f.ui.Messages()[0], "线程：1  开始下载 第：1/1 个宝贝:");
}

}  // namespace
}  // namespace marrowfin::pipeline
