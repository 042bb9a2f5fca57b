// The questions before a run: a package already at the save path is completed, replaced or kept
// as the user answers, and an unfinished run is continued or begun again.

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/run_panel.h"
#include "app/save_path_row.h"
#include "app_fixture.h"
#include "itemlist/item_list.h"
#include "itemlist/list_export.h"
#include "package/package_format.h"
#include "package/package_reader.h"
#include "pipeline/failed_items.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::PumpUntil;
using testing::U;
using testing::WhenModalShown;

using namespace std::chrono_literals;

enum { kMerge, kReplace, kSaveAs, kCancel };

class RunQuestionsTest : public AppTest {
 protected:
  void Start(market::MarketOptions options = {}) {
    StartMarket(std::move(options));
    MakeWindow();
    ASSERT_TRUE(window->RunStartup());
    Find<QTabWidget>("pages")->setCurrentIndex(1);
    window->savePathRow().box()->setText(QString::fromStdString(packagePath.string()));
  }
  // Replaces the list by the catalog's offers first..last (0-based).
  void ListOffers(int first, int last) {
    window->itemList().DeleteAllRows();
    for (int i = first; i <= last; ++i) {
      const market::Offer& offer = market->catalog().offers()[static_cast<std::size_t>(i)];
      window->itemList().AppendRow(text::Utf8ToGbk(offer.name), offer.listPrice, offer.detailUrl,
                                   offer.offerId);
    }
  }
  std::string OfferId(int index) const {
    return market->catalog().offers()[static_cast<std::size_t>(index)].offerId;
  }
  // Clicks "生成数据包" and waits for the run to end; false when it did not start.
  bool RunToEnd() {
    const std::size_t before = LogText().size();
    window->runPanel().StartRun();
    if (window->runController().State() == pipeline::RunState::kIdle && LogText().size() == before)
      return false;
    EXPECT_TRUE(PumpUntil(
        [&] { return window->runController().State() == pipeline::RunState::kIdle; }, 60s));
    return true;
  }
  // The offer ids of the package's records, sorted (the workers finish items in any order).
  std::vector<std::string> PackageOffers() const {
    package::PackageBody body;
    std::vector<text::Text> offerIds;
    const package::PackageReadResult read =
        package::FormatOf(package::PackageKind::kTaobaoAssistant)
            .readPackage(packagePath, body, offerIds);
    EXPECT_TRUE(read) << read.problem;
    std::sort(offerIds.begin(), offerIds.end());
    return offerIds;
  }
  std::vector<std::string> Offers(std::initializer_list<int> indexes) const {
    std::vector<std::string> ids;
    for (const int index : indexes) ids.push_back(OfferId(index));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  const app::Question& LastQuestion() const { return questions.back(); }

  fs::path packagePath = folder / "shop.csv";
};

TEST_F(RunQuestionsTest, APackageAtTheSavePathIsCompletedReplacedOrKeptAsAnswered) {
  Start();
  ListOffers(0, 2);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(questions.empty()) << "no package was there to ask about";
  ASSERT_EQ(PackageOffers(), Offers({0, 1, 2}));

  // 取消: nothing happens.
  ListOffers(2, 3);
  answers = {kCancel};
  EXPECT_FALSE(RunToEnd());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(LastQuestion().text,
            U("数据包已存在：") + QString::fromStdString(packagePath.string()));
  EXPECT_EQ(LastQuestion().answers, (QStringList{U("合并"), U("覆盖"), U("另存为"), U("取消")}));
  EXPECT_EQ(LastQuestion().defaultAnswer, kReplace);
  EXPECT_EQ(PackageOffers(), Offers({0, 1, 2}));

  // 合并: the run's records join the package's, one per offer.
  answers = {kMerge};
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(PackageOffers(), Offers({0, 1, 2, 3}));
  EXPECT_NE(
      LogText().find("合并到已有数据包：保留 2 个，替换 1 个，新增 1 个宝贝，数据包共 4 个宝贝"),
      std::string::npos);
  // The summary's numbers are the run's; the package line gives the package's total.
  const auto summaryPackageText = [&] {
    const RunSummaryWindow* summary = window->runPanel().lastSummary();
    return summary == nullptr ? QString() : summary->PackageText();
  };
  ASSERT_TRUE(PumpUntil([&] { return summaryPackageText().contains(U("合并后")); }));
  EXPECT_EQ(window->runPanel().lastSummary()->ValueTexts(),
            QStringList({U("下载总数： 2"), U("成功下载： 2"), U("下载失败： 0")}));
  EXPECT_TRUE(summaryPackageText().endsWith(U("\n合并后数据包共 4 个宝贝")))
      << summaryPackageText().toStdString();

  // 覆盖: the package holds the run's records alone.
  answers = {kReplace};
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(PackageOffers(), Offers({2, 3}));
  ASSERT_TRUE(PumpUntil([&] { return !summaryPackageText().contains(U("合并后")); }));
  EXPECT_EQ(summaryPackageText(), U("数据包：shop.csv"));

  // 另存为: the run goes to the path chosen.
  const fs::path other = folder / "other.csv";
  answers = {kSaveAs};
  fileAnswers = {QString::fromStdString(other.string())};
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(PackageOffers(), Offers({2, 3}));
  packagePath = other;
  EXPECT_EQ(PackageOffers(), Offers({2, 3}));
}

// Retrying the failed items of a package: completing it is the answer of Enter.
TEST_F(RunQuestionsTest, RetryingAPackagesFailedItemsCompletesItByDefault) {
  Start();
  ListOffers(0, 1);
  ASSERT_TRUE(RunToEnd());
  ListOffers(2, 2);
  const std::vector<itemlist::ItemRow> failed = window->itemList().Rows();
  ASSERT_TRUE(itemlist::WriteListFile(folder / "shop.failed.txt", failed));
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(LastQuestion().defaultAnswer, kMerge);
  EXPECT_EQ(PackageOffers(), Offers({0, 1, 2}));
}

TEST_F(RunQuestionsTest, AnUnfinishedRunIsContinuedOrBegunAgainAsAnswered) {
  market::MarketOptions slow;
  slow.faults.latencyMs = 40;  // slow enough to stop in the middle of the run
  Start(slow);
  for (const int answer : {0 /* 是 */, 1 /* 否 */}) {
    SCOPED_TRACE(answer);
    questions.clear();
    ListOffers(0, 9);
    window->runPanel().StartRun();
    ASSERT_TRUE(PumpUntil([&] { return LogText().find("下载完成！") != std::string::npos; }, 60s));
    window->runPanel().StopRun();
    ASSERT_TRUE(fs::exists(folder / "shop.journal"));
    const std::size_t logBefore = LogText().size();

    answers = {answer};
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(questions.size(), 1u);
    const std::string asked = LastQuestion().text.toStdString();
    EXPECT_EQ(asked.rfind("上次的任务未完成（已完成 ", 0), 0u) << asked;
    EXPECT_NE(asked.find("/10 个宝贝），是否继续？"), std::string::npos) << asked;
    const std::string log = LogText().substr(logBefore);
    EXPECT_EQ(log.find("继续上次的任务") != std::string::npos, answer == 0);
    EXPECT_EQ(PackageOffers().size(), 10u);
    EXPECT_FALSE(fs::exists(folder / "shop.journal"));
    EXPECT_FALSE(fs::exists(folder / "shop.journal.1"));
    fs::remove(packagePath);
  }
}

// Esc and the window's close button on a question before a run mean "not now": no run starts,
// the unfinished run's progress and the package stay as they were. Driven by the keyboard alone.
TEST_F(RunQuestionsTest, EscAndTheCloseButtonKeepProgressAndPackage) {
  market::MarketOptions slow;
  slow.faults.latencyMs = 40;  // slow enough to stop in the middle of the run
  Start(slow);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QWidget* focus = window->savePathRow().box();
  focus->setFocus();
  askWithQuestionBox = true;
  const auto isIdle = [&] { return window->runController().State() == pipeline::RunState::kIdle; };
  // The window is active again once a question box has gone (the offscreen platform does not
  // hand the activation back by itself), so that the run keys reach it.
  const auto press = [&](Qt::Key key) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(focus, key);
  };

  ListOffers(0, 9);
  press(Qt::Key_F5);
  ASSERT_TRUE(PumpUntil([&] { return LogText().find("下载完成！") != std::string::npos; }, 60s));
  press(Qt::Key_F7);
  ASSERT_TRUE(isIdle());
  const fs::path journal = folder / "shop.journal";
  ASSERT_FALSE(testing::ReadFile(journal).empty());

  const struct {
    const char* way;
    std::function<void(QWidget*)> close;
  } ways[] = {
      {"Esc", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }},
      {"close button", [](QWidget* box) { box->close(); }},
  };
  // Presses F5 and closes the question each way without a button: no run starts and file
  // stays as it was.
  const auto closeEachWay = [&](int escapeAnswer, const fs::path& file) {
    const std::string before = testing::ReadFile(file);
    for (const auto& way : ways) {
      SCOPED_TRACE(way.way);
      questions.clear();
      const std::string logBefore = LogText();
      WhenModalShown(way.close);
      press(Qt::Key_F5);
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(LastQuestion().escapeAnswer, escapeAnswer);
      EXPECT_TRUE(isIdle());
      EXPECT_EQ(LogText(), logBefore) << "no run started";
      EXPECT_EQ(testing::ReadFile(file), before);
    }
  };
  closeEachWay(Question::kNotNow, journal);
  EXPECT_EQ(LastQuestion().text.toStdString().rfind("上次的任务未完成", 0), 0u);
  EXPECT_FALSE(fs::exists(folder / "shop.journal.1")) << "nothing was set aside";

  // Enter is 是: the run continues where it stopped and writes the package.
  questions.clear();
  WhenModalShown([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
  press(Qt::Key_F5);
  ASSERT_EQ(questions.size(), 1u);
  ASSERT_TRUE(PumpUntil(isIdle, 60s));
  EXPECT_NE(LogText().find("继续上次的任务"), std::string::npos);
  ASSERT_EQ(PackageOffers().size(), 10u);

  // The package's question: Esc and the close button are 取消.
  closeEachWay(kCancel, packagePath);
  EXPECT_EQ(LastQuestion().text.toStdString().rfind("数据包已存在", 0), 0u);
}

}  // namespace
}  // namespace marrowfin::app
