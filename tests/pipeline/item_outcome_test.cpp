#include "pipeline/item_outcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_network.h"
#include "itemlist/item_list.h"
#include "pipeline/run_controller.h"
#include "support/picture_bytes.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::RecordingUi;

// What successive requests for one offer bring: an answer's text, or no answer at all. The last
// entry answers every further request.
using Script = std::vector<std::optional<std::string>>;

// Answers each offer.get request by the script of its offer id.
class ScriptedNetwork final : public RunNetwork {
 public:
  explicit ScriptedNetwork(std::map<std::string, Script> scripts) : m_scripts(std::move(scripts)) {}

  PageAnswer FetchPage(std::string_view url) override {
    const std::string address(url);
    const std::size_t start = address.find("offerId=") + 8;
    const std::string offerId = address.substr(start, address.find('&', start) - start);
    std::lock_guard lock(m_mutex);
    const Script& script = m_scripts.at(offerId);
    const std::size_t attempt = m_attempts[offerId]++;
    const std::optional<std::string>& step = script[std::min(attempt, script.size() - 1)];
    if (!step) return {};
    return PageAnswer(text::ToBytes(*step));
  }
  // Only one picture address comes; every other fails.
  net::TransferResult DownloadBytes(std::string_view url) override {
    if (url == "http://img/comes.jpg")
      return {text::ToBytes(testing::JpegBytes("jpeg")), net::TransferStatus::kCompleted};
    return {};
  }
  void Cancel() override {}

 private:
  const std::map<std::string, Script> m_scripts;
  std::mutex m_mutex;  // guards m_attempts
  std::map<std::string, std::size_t> m_attempts;
};

const std::optional<std::string> kNoAnswer;
const std::string kGood = testing::OfferAnswer("<subject>S</subject>");
const std::string kUntitled = testing::OfferAnswer("<amount>1</amount>");
const std::string kError = testing::ErrorAnswer();
const std::string kUnreadable = "</stray>";
const std::string kGonePicture =
    "<imageList><originalImageURI>http://img/gone.jpg</originalImageURI></imageList>";
const std::string kPicturesGone =
    testing::OfferAnswer("<subject>S</subject>" + kGonePicture + kGonePicture);
const std::string kOnePictureComes = testing::OfferAnswer(
    "<subject>S</subject>" + kGonePicture +
    "<imageList><originalImageURI>http://img/comes.jpg</originalImageURI></imageList>");
const std::string kUntitledPicturesGone = testing::OfferAnswer("<amount>1</amount>" + kGonePicture);

struct OutcomeCase {
  const char* what;
  Script script;
  std::optional<FailureReason> reason;  // none: the item succeeds
};

// Two credentials: an error answer is asked again once before the item is given up.
const OutcomeCase kCases[] = {
    {"success", {kGood}, std::nullopt},
    {"no answer", {kNoAnswer}, FailureReason::kNoAnswer},
    {"unreadable answer", {kUnreadable}, FailureReason::kAnswerNotLoadable},
    {"empty answer", {""}, FailureReason::kAnswerNotLoadable},
    {"garbled bytes without any element",
     {"\x9b\x07 ;q\xe1\xff?&\x02z"},
     FailureReason::kAnswerNotLoadable},
    {"error answers to the end", {kError}, FailureReason::kErrorAnswer},
    {"empty title", {kUntitled}, FailureReason::kEmptyTitle},
    {"error, then no answer", {kError, kNoAnswer}, FailureReason::kNoAnswer},
    {"error, then unreadable", {kError, kUnreadable}, FailureReason::kAnswerNotLoadable},
    {"error, then untitled", {kError, kUntitled}, FailureReason::kEmptyTitle},
    {"error, then good", {kError, kGood}, std::nullopt},
    {"every main picture fails", {kPicturesGone}, FailureReason::kNoMainPictures},
    {"one main picture comes", {kOnePictureComes}, std::nullopt},
    {"empty title, every main picture fails", {kUntitledPicturesGone}, FailureReason::kEmptyTitle},
};

class ItemOutcomeTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-outcome"};
  const fs::path folder = m_temp.path();
  api::CredentialPool pool = {{"k1", "s1"}, {"k2", "s2"}};
  itemlist::ItemList list;
  RecordingUi ui;
};

TEST_F(ItemOutcomeTest, EachFailedItemIsNamedWithTheFirstReasonThatApplies) {
  std::map<std::string, Script> scripts;
  std::map<std::string, const OutcomeCase*> byOfferId;
  int expectedSuccesses = 0;
  for (const OutcomeCase& c : kCases) {
    const std::string offerId = std::to_string(100 + byOfferId.size());
    // Name and address differ from the offer id, so an outcome that mixed them up would show.
    list.AppendRow(text::Utf8ToGbk(std::string("名 ") + c.what), "1.00",
                   "http://detail/" + offerId + ".html", offerId);
    scripts[offerId] = c.script;
    byOfferId[offerId] = &c;
    if (!c.reason) ++expectedSuccesses;
  }
  RunController controller(list, ui, pool);
  controller.SetNetworkFactory([&] { return std::make_unique<ScriptedNetwork>(scripts); });
  controller.SetSaveTarget(SaveTarget::FromPath((folder / "p.csv").string()));
  ASSERT_EQ(controller.StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller.WaitUntilIdle());

  const RunOutcome outcome = controller.LastOutcome();
  ASSERT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.succeededItems, expectedSuccesses);
  EXPECT_EQ(outcome.failedItems, static_cast<int>(std::size(kCases)) - expectedSuccesses);
  ASSERT_EQ(outcome.failures.size(), static_cast<std::size_t>(outcome.failedItems));

  std::map<std::string, ItemFailure> failures;
  for (const ItemFailure& failure : outcome.failures)
    EXPECT_TRUE(failures.emplace(failure.item.offerId, failure).second)
        << "named twice: " << failure.item.offerId;
  for (const auto& [offerId, c] : byOfferId) {
    const auto found = failures.find(offerId);
    if (!c->reason) {
      EXPECT_EQ(found, failures.end()) << c->what;
      continue;
    }
    ASSERT_NE(found, failures.end()) << c->what;
    EXPECT_EQ(found->second.reason, *c->reason) << c->what;
    EXPECT_EQ(found->second.item.name, text::Utf8ToGbk(std::string("名 ") + c->what));
    EXPECT_EQ(found->second.item.address, "http://detail/" + offerId + ".html");
  }
}

TEST_F(ItemOutcomeTest, TheCountsAndTheCompletionLineStayAsTheyWere) {
  std::map<std::string, Script> scripts = {{"1", {kGood}}, {"2", {kNoAnswer}}, {"3", {kUntitled}}};
  for (const auto& [offerId, script] : scripts) list.AppendRow("n" + offerId, "", "", offerId);
  RunController controller(list, ui, pool);
  controller.SetNetworkFactory([&] { return std::make_unique<ScriptedNetwork>(scripts); });
  controller.SetSaveTarget(SaveTarget::FromPath((folder / "p.csv").string()));
  ASSERT_EQ(controller.StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller.WaitUntilIdle());
  // The failed items frame their stages with the same lines as a success, and are named once
  // more before the completion line.
  EXPECT_EQ(ui.LineCount(), 1 + 3 * 8 + 2 + 2u);
  const std::vector<std::string> lines = ui.Messages();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("下载完成！成功： 1 失败：2 正在写文件..."),
            std::string::npos);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].succeeded, 1);
  EXPECT_EQ(ui.Summaries()[0].failed, 2);
}

TEST(ItemsDoneTest, EstimatesWhileRunningAndCountsOnceCompleted) {
  struct Case {
    RunSnapshot counters;  // itemsDone left 0
    bool completed;
    int itemsDone;
  };
  const Case cases[] = {
      // total, claimed, finished workers, succeeded, failed
      {{20, 0, 0, 0, 0}, false, 0},   // nothing claimed yet
      {{20, 3, 0, 0, 0}, false, 0},   // fewer claims than busy workers
      {{20, 12, 0, 4, 0}, false, 7},  // five workers may each hold one unfinished item
      {{20, 12, 0, 9, 0}, false, 9},  // never fewer than the successes
      {{20, 12, 0, 2, 0, 0, 0, 0, 0, false, 0, 3}, false, 4},  // and three claimed ahead
      {{20, 25, 3, 15, 0}, false, 18},        // claims past the end count as the total
      {{3, 5, 5, 1, 0}, false, 3},            // every worker has finished: every item is done
      {{20, 20, 5, 15, 0}, false, 20},        // the list is done; a retry round may follow
      {{20, 20, 0, 15, 0, 0, 1}, false, 20},  // a retry round: every item was done once
      {{20, 20, 3, 17, 0, 0, 2}, false, 20},
      {{20, 25, 5, 15, 5}, true, 20},  // completed: successes and failures
      {{0, 5, 5, 0, 0}, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ItemsDone(c.counters, c.completed), c.itemsDone)
        << c.counters.claimedItems << "/" << c.counters.totalItems;
}

TEST_F(ItemOutcomeTest, TheSnapshotOfACompletedRunCountsEveryItemDone) {
  std::map<std::string, Script> scripts = {{"1", {kGood}}, {"2", {kNoAnswer}}};
  for (const auto& [offerId, script] : scripts) list.AppendRow("n" + offerId, "", "", offerId);
  RunController controller(list, ui, pool);
  EXPECT_EQ(controller.Counters().itemsDone, 0);
  controller.SetNetworkFactory([&] { return std::make_unique<ScriptedNetwork>(scripts); });
  controller.SetSaveTarget(SaveTarget::FromPath((folder / "p.csv").string()));
  ASSERT_EQ(controller.StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller.WaitUntilIdle());
  const RunSnapshot snapshot = controller.Counters();
  EXPECT_EQ(snapshot.itemsDone, 2);
  EXPECT_EQ(snapshot.succeededItems + snapshot.failedItems, snapshot.itemsDone);
}

}  // namespace
}  // namespace marrowfin::pipeline
