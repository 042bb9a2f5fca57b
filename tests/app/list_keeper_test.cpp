// The list and the save path across the program's starts: kept while the program runs (so that
// a kill loses at most the last second), on exit, and brought back at the next start, the path
// only while it has an unfinished run or the list has not yet been packaged to it.

#include "app/list_keeper.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_panel.h"
#include "app/save_path_row.h"
#include "app_fixture.h"
#include "itemlist/item_list.h"
#include "itemlist/kept_list.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::PumpUntil;

using namespace std::chrono_literals;

class ListKeeperTest : public AppTest {
 protected:
  void Start(market::MarketOptions options = {}) {
    StartMarket(std::move(options));
    Restart();
  }
  // A new program in the same folder, the earlier one gone (its destructor ran: a normal exit).
  void Restart() {
    window.reset();
    questions.clear();
    MakeWindow();
    ASSERT_TRUE(window->RunStartup());
  }
  void AddOffers(int first, int last) {
    for (int i = first; i <= last; ++i) {
      const market::Offer& offer = market->catalog().offers()[static_cast<std::size_t>(i)];
      window->itemList().AppendRow(text::Utf8ToGbk(offer.name), offer.listPrice, offer.detailUrl,
                                   offer.offerId);
    }
  }
  void Type(const fs::path& path) {
    QLineEdit* box = window->savePathRow().box();
    box->clear();
    QTest::keyClicks(box, QString::fromStdString(path.string()));
  }
  std::string Path() const { return window->savePathRow().box()->text().toStdString(); }
  std::optional<itemlist::KeptList> Kept() const {
    return itemlist::ReadKeptList(ListKeeper::FilePath(folder));
  }
  // Runs the list to its end, until its package has been written and said so.
  bool RunToEnd() {
    int written = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&window->runPanel(), &RunPanel::packageWritten, [&written] { ++written; });
    window->runPanel().StartRun();
    const bool ended = PumpUntil([&] { return written > 0; }, 60s);
    QObject::disconnect(counting);
    return ended;
  }

  const fs::path packagePath = folder / "out" / "shop.csv";
};

// Written while the program runs, without an exit: what a kill leaves behind.
TEST_F(ListKeeperTest, TheListAndATypedPathAreWrittenWhileTheProgramRuns) {
  Start();
  AddOffers(0, 2);
  Type(packagePath);
  ASSERT_TRUE(PumpUntil([&] {
    const std::optional<itemlist::KeptList> kept = Kept();
    return kept && kept->rows == window->itemList().Rows() &&
           kept->packagePath == packagePath.string();
  }));
  EXPECT_FALSE(Kept()->packaged);
  const std::vector<itemlist::ItemRow> rows = window->itemList().Rows();

  Restart();
  EXPECT_EQ(window->itemList().Rows(), rows);
  EXPECT_EQ(window->itemList().countLabel(), "3");
  EXPECT_EQ(Path(), packagePath.string());
  EXPECT_EQ(window->saveTarget().packagePath, text::Utf8ToGbk(packagePath.string()));
  EXPECT_TRUE(questions.empty());
}

// An exit right after a change keeps it too.
TEST_F(ListKeeperTest, AnExitKeepsTheLastChanges) {
  Start();
  AddOffers(0, 1);
  window->itemModel().Refresh();
  Restart();
  EXPECT_EQ(window->itemList().RowCount(), 2);
  window->itemList().DeleteAllRows();
  window->itemModel().Refresh();
  Restart();
  EXPECT_EQ(window->itemList().RowCount(), 0);
}

// The kept path comes back only while it matters; otherwise each start has its new default.
TEST_F(ListKeeperTest, TheKeptPathComesBackUntilTheListIsPackagedToIt) {
  Start();
  const auto isDefault = [&] {
    const fs::path path = Path();
    return path.parent_path() == folder && path.filename().string().rfind("aliT", 0) == 0;
  };
  // A path without a list.
  Type(packagePath);
  Restart();
  EXPECT_TRUE(isDefault()) << Path();

  // A list packaged to it.
  AddOffers(0, 2);
  Type(packagePath);
  ASSERT_TRUE(RunToEnd());
  ASSERT_TRUE(fs::exists(packagePath));
  Restart();
  EXPECT_TRUE(isDefault()) << Path();
  EXPECT_EQ(window->itemList().RowCount(), 3) << "the list stays";

  // The same list, packaged and then grown: not yet packaged as it is.
  Type(packagePath);
  ASSERT_TRUE(RunToEnd());
  AddOffers(3, 3);
  Restart();
  EXPECT_EQ(Path(), packagePath.string());
  EXPECT_TRUE(questions.empty());
}

// An unfinished run at the kept path: the start asks the question of "生成数据包"; "not now"
// leaves its progress, 是 continues it.
TEST_F(ListKeeperTest, AnUnfinishedRunAtTheKeptPathIsOfferedAtStart) {
  market::MarketOptions slow;
  slow.faults.latencyMs = 40;  // slow enough to stop in the middle of the run
  Start(slow);
  AddOffers(0, 9);
  Type(packagePath);
  window->runPanel().StartRun();
  ASSERT_TRUE(PumpUntil([&] { return LogText().find("下载完成！") != std::string::npos; }, 60s));
  window->runPanel().StopRun();
  const fs::path journal = folder / "out" / "shop.journal";
  ASSERT_TRUE(fs::exists(journal));
  const std::string progress = testing::ReadFile(journal);

  answers = {Question::kNotNow};
  Restart();
  ASSERT_TRUE(PumpUntil([&] { return !questions.empty(); }));
  EXPECT_EQ(Path(), packagePath.string());
  EXPECT_EQ(window->itemList().RowCount(), 10);
  EXPECT_EQ(Find<QTabWidget>("pages")->currentIndex(), 1) << "asked over the list";
  const std::string asked = questions.back().text.toStdString();
  EXPECT_EQ(asked.rfind("上次的任务未完成（已完成 ", 0), 0u) << asked;
  EXPECT_NE(asked.find("/10 个宝贝），是否继续？"), std::string::npos) << asked;
  EXPECT_EQ(questions.back().answers, (QStringList{testing::U("是"), testing::U("否")}));
  EXPECT_EQ(window->runController().State(), pipeline::RunState::kIdle);
  EXPECT_EQ(testing::ReadFile(journal), progress);

  answers = {0};  // 是
  Restart();
  ASSERT_TRUE(PumpUntil([&] { return !questions.empty(); }));
  ASSERT_TRUE(
      PumpUntil([&] { return window->runController().State() == pipeline::RunState::kIdle; }, 60s));
  EXPECT_NE(LogText().find("继续上次的任务"), std::string::npos);
  EXPECT_TRUE(fs::exists(packagePath));
  EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
}  // namespace marrowfin::app
