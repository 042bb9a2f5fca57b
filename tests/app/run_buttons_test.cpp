// The run buttons through whole runs, pause, resume, stop and new runs, and the summary window.

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/run_summary_window.h"
#include "app_fixture.h"
#include "itemlist/item_list.h"
#include "pipeline/continuing/run_journal.h"
#include "pipeline/run_controller.h"
#include "pipeline/save_target_lock.h"
#include "text/gbk.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::DeliverPostedEvents;
using testing::PumpUntil;
using testing::SilentNetwork;
using testing::U;

using namespace std::chrono_literals;

class RunButtonsTest : public AppTest {
 protected:
  void StartWith(market::MarketOptions options) {
    StartMarket(options);
    MakeWindow();
    ASSERT_TRUE(window->RunStartup());
    Find<QTabWidget>("pages")->setCurrentIndex(1);  // the page of the run buttons
    start = Find<QPushButton>("startButton");
    pause = Find<QPushButton>("pauseButton");
    stop = Find<QPushButton>("stopButton");
    progress = Find<QProgressBar>("runProgress");
  }
  void AddOffers(int count) {
    for (int i = 0; i < count; ++i) {
      const market::Offer& offer = market->catalog().offers()[static_cast<std::size_t>(i)];
      window->itemList().AppendRow(text::Utf8ToGbk(offer.name), offer.listPrice, offer.detailUrl,
                                   offer.offerId);
    }
  }
  void UseSilentNetwork() {
    window->runController().SetNetworkFactory([] { return std::make_unique<SilentNetwork>(); });
  }
  void ExpectIdle() {
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(progress->isVisible());
  }
  void ExpectRunning(const char* pauseCaption) {
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(pause->text(), U(pauseCaption));
    EXPECT_TRUE(progress->isVisible());
  }
  bool WaitForSummary() {
    return PumpUntil([&] { return window->runPanel().lastSummary() != nullptr; }, 60s);
  }
  int Claimed() { return window->runController().Counters().claimedItems; }

  QPushButton* start = nullptr;
  QPushButton* pause = nullptr;
  QPushButton* stop = nullptr;
  QProgressBar* progress = nullptr;
};

TEST_F(RunButtonsTest, WholeRunEndsInTheSummary) {
  StartWith({});
  ExpectIdle();
  EXPECT_EQ(start->text(), U("生成数据包"));
  EXPECT_EQ(pause->text(), U("暂停"));
  EXPECT_EQ(stop->text(), U("停止"));

  AddOffers(6);
  window->itemList().AppendRow("unknown", "", "", "999999");  // the marketplace has no such offer
  window->itemList().AppendRow("no id", "", "", "");
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(window->itemList().RowCount(), 7);
  EXPECT_EQ(Find<QLabel>("countLabel")->text(), QStringLiteral("7"));
  EXPECT_NE(LogText().find("  去除空ID宝贝【实际宝贝数量为7  个宝贝】\n"), std::string::npos);

  ASSERT_TRUE(WaitForSummary());
  RunSummaryWindow* summary = window->runPanel().lastSummary();
  // The package was written and logged before the summary opened.
  const std::string logAtSummary = Find<QPlainTextEdit>("activityLog")->toPlainText().toStdString();
  EXPECT_NE(logAtSummary.find("文件写成功！"), std::string::npos);
  EXPECT_TRUE(fs::exists(text::GbkToPath(window->saveTarget().packagePath)));

  EXPECT_EQ(summary->windowTitle(), U("复制完成！"));
  EXPECT_TRUE(summary->isVisible());
  // The main window's: none outlives it.
  EXPECT_TRUE(window->isAncestorOf(summary) || summary->parentWidget()->window() == window.get());
  EXPECT_EQ(summary->ValueTexts(),
            QStringList({U("下载总数： 7"), U("成功下载： 6"), U("下载失败： 1")}));
  bool heading = false;
  for (QLabel* label : summary->findChildren<QLabel*>())
    heading = heading || (label->text() == U("复制已经完成：") && label->pos() == QPoint(8, 8));
  EXPECT_TRUE(heading);
  // It names the package file and opens its folder.
  const QString packageFile = QFileInfo(Qs(window->saveTarget().packagePath)).fileName();
  EXPECT_TRUE(summary->PackageText().startsWith(U("数据包：")));
  EXPECT_TRUE(summary->PackageText().endsWith(packageFile)) << summary->PackageText().toStdString();
  ASSERT_TRUE(summary->openFolderButton()->isEnabled());
  EXPECT_EQ(summary->openFolderButton()->text(), U("打开文件夹"));
  QTest::mouseClick(summary->openFolderButton(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  ExpectIdle();
  EXPECT_EQ(window->runStateText(), U("数据包已写好：") + packageFile);
}

// The summary goes beside the main window, never over it: right, left, below or above, as the
// free area of the screen allows, and nowhere when it has no room outside the main window.
TEST(RunSummaryPlaceTest, BesideTheMainWindowWhereTheScreenHasRoom) {
  const QSize size(RunSummaryWindow::kWidth, RunSummaryWindow::kHeight);
  const int w = size.width();
  const int h = size.height();
  const int gap = RunSummaryWindow::kGap;
  const QMargins noFrame;
  const QMargins frame(4, 30, 4, 4);  // a title bar and thin borders
  const struct {
    const char* what;
    QRect beside;  // the main window's frame
    QMargins frame;
    QRect available;
    std::optional<QPoint> expected;
  } cases[] = {
      {"right, lined up with the bottom",
       {0, 0, 703, 625},
       noFrame,
       {0, 0, 1366, 728},
       QPoint(703 + gap, 625 - h)},
      {"right, with its frame",
       {0, 0, 703, 625},
       frame,
       {0, 0, 1366, 728},
       QPoint(703 + gap + 4, 625 - 4 - h)},
      {"left, the right edge too near",
       {600, 50, 703, 625},
       noFrame,
       {0, 0, 1366, 728},
       QPoint(600 - gap - w, 675 - h)},
      {"below, a short window on a tall screen",
       {100, 0, 703, 400},
       noFrame,
       {0, 0, 1000, 800},
       QPoint(803 - w, 400 + gap)},
      {"above, the window at the bottom",
       {100, 400, 703, 400},
       noFrame,
       {0, 0, 1000, 800},
       QPoint(803 - w, 400 - gap - h)},
      {"moved up into the area when the window's bottom is below it",
       {0, 100, 703, 900},
       noFrame,
       {0, 0, 1366, 728},
       QPoint(703 + gap, 728 - h)},
      {"a panel at the top", {0, 28, 703, 100}, noFrame, {0, 28, 1366, 740}, QPoint(703 + gap, 28)},
      {"a second screen",
       {1920, 0, 703, 625},
       noFrame,
       {1920, 0, 1366, 728},
       QPoint(1920 + 703 + gap, 625 - h)},
      {"maximised: nowhere", {0, 0, 1024, 740}, noFrame, {0, 0, 1024, 740}, std::nullopt},
      {"one pixel short on every side",
       {w + gap - 1, h + gap - 1, 1024 - 2 * (w + gap - 1), 740 - 2 * (h + gap - 1)},
       noFrame,
       {0, 0, 1024, 740},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<QPoint> place =
        RunSummaryWindow::PlaceBeside(c.beside, size, c.frame, c.available);
    EXPECT_EQ(place, c.expected);
    if (!place) continue;
    const QRect outer = QRect(*place, size).marginsAdded(c.frame);
    EXPECT_TRUE(c.available.contains(outer));
    EXPECT_FALSE(outer.intersects(c.beside));
  }
}

// Whatever the summary has to say, each of its lines is shown whole, apart from the others and
// from its buttons, inside the window, docked or not: a failed list's name wraps its note over
// several lines.
TEST(RunSummaryLayoutTest, EveryLineIsWholeAndApart) {
  const RunSummary full{
      .totalItems = 1000,
      .succeededItems = 900,
      .failedItems = 100,
      .packageWritten = true,
      .packagePath = QStringLiteral("/home/seller/Marrowfin/aliT1797493857.csv"),
      .lackingMainPictures = 13,
      .descriptionPictures = {.downloaded = 12345, .keptRemote = 678, .deleted = 90},
      .failedListPath = QStringLiteral("/home/seller/Marrowfin/aliT1797493857.failed.txt"),
      .reportPath = QString()};
  RunSummary notWritten = full;
  notWritten.packageWritten = false;
  RunSummary plain = full;  // everything went well
  plain.succeededItems = plain.totalItems;
  plain.failedItems = 0;
  plain.lackingMainPictures = 0;
  plain.descriptionPictures = {};
  plain.failedListPath.clear();

  for (const RunSummary& summary : {full, notWritten, plain}) {
    for (const bool docked : {false, true}) {
      RunSummaryWindow window(summary);
      window.SetDocked(docked);
      window.show();
      ASSERT_TRUE(DeliverPostedEvents());
      SCOPED_TRACE(window.PackageText().toStdString() + (docked ? " docked" : ""));
      EXPECT_EQ(window.width(), RunSummaryWindow::kWidth);
      EXPECT_GE(window.height(), docked ? 0 : RunSummaryWindow::kHeight);
      EXPECT_EQ(window.closeButton()->isVisible(), docked);
      std::vector<QRect> taken{window.openFolderButton()->geometry()};
      if (docked) taken.push_back(window.closeButton()->geometry());
      for (const QRect& button : taken) EXPECT_TRUE(window.rect().contains(button));
      for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_GE(label->width(), label->minimumSizeHint().width());
        EXPECT_TRUE(window.rect().contains(label->geometry()));
        for (const QRect& other : taken) EXPECT_FALSE(label->geometry().intersects(other));
        taken.push_back(label->geometry());
      }
    }
  }
  // A summary with little to say keeps the usual size.
  RunSummaryWindow small(plain);
  EXPECT_EQ(small.size(), QSize(RunSummaryWindow::kWidth, RunSummaryWindow::kHeight));
}

TEST_F(RunButtonsTest, OneSummaryAtATime) {
  StartWith({});
  UseSilentNetwork();
  QPointer<RunSummaryWindow> first;
  for (int run = 0; run < 2; ++run) {
    window->itemList().AppendRow("n", "", "", "1");
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(
        [&] {
          return window->runPanel().lastSummary() != nullptr &&
                 window->runPanel().lastSummary() != first;
        },
        60s));
    if (run == 0) first = window->runPanel().lastSummary();
  }
  ASSERT_TRUE(PumpUntil([&] { return first == nullptr; })) << "the first summary went";
  int shown = 0;
  for (RunSummaryWindow* summary : window->findChildren<RunSummaryWindow*>())
    shown += summary->isVisible();
  EXPECT_EQ(shown, 1);
}

// Answers nothing, as SilentNetwork does, after running once what the test gives it (on the
// thread of the first request).
class SilentNetworkAfter final : public pipeline::RunNetwork {
 public:
  explicit SilentNetworkAfter(std::function<void()> first) : m_first(std::move(first)) {}
  pipeline::PageAnswer FetchPage(std::string_view) override {
    std::call_once(m_once, m_first);
    return {};
  }
  net::TransferResult DownloadBytes(std::string_view) override { return {}; }
  void Cancel() override {}

 private:
  std::function<void()> m_first;
  std::once_flag m_once;
};

TEST_F(RunButtonsTest, SummarySaysWhenThePackageWasNotWritten) {
  StartWith({});
  // The package's folder is there when the run starts (a missing one is refused before it) and
  // goes away while the run is going on: nothing can be written there at its end.
  const fs::path package = folder / "missing" / "out.csv";
  fs::create_directories(package.parent_path());
  window->runController().SetNetworkFactory([this] {
    return std::make_unique<SilentNetworkAfter>(
        [this] { fs::rename(folder / "missing", folder / "moved"); });
  });
  Find<QLineEdit>("savePathBox")->selectAll();
  QTest::keyClicks(Find<QLineEdit>("savePathBox"), QString::fromStdString(package.string()));
  window->itemList().AppendRow("n", "", "", "1");
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(WaitForSummary());
  EXPECT_FALSE(fs::exists(package));
  RunSummaryWindow* summary = window->runPanel().lastSummary();
  // The numbers stay as the run counted them; the line under them says what became of the file.
  EXPECT_EQ(summary->ValueTexts(),
            QStringList({U("下载总数： 1"), U("成功下载： 0"), U("下载失败： 1")}));
  EXPECT_TRUE(summary->PackageText().startsWith(U("数据包文件没有写成功：")))
      << summary->PackageText().toStdString();
  EXPECT_TRUE(summary->PackageText().endsWith(QStringLiteral("out.csv")));
  EXPECT_FALSE(summary->openFolderButton()->isEnabled()) << "the folder does not exist";
  EXPECT_EQ(window->runStateText(), U("数据包文件没有写成功：out.csv"));
}

TEST_F(RunButtonsTest, PauseResumeStopAndANewRun) {
  market::MarketOptions options;
  options.faults.latencyMs = 25;  // slow enough to act in the middle of the run
  StartWith(options);
  AddOffers(60);

  QTest::mouseClick(start, Qt::LeftButton);
  ExpectRunning("暂停");
  ASSERT_TRUE(PumpUntil([&] { return Claimed() >= 1; }));

  QTest::mouseClick(pause, Qt::LeftButton);
  ExpectRunning("继续");
  EXPECT_EQ(window->runController().State(), pipeline::RunState::kPaused);
  const pipeline::RunSnapshot held = window->runController().Counters();
  const std::string heldLog = LogText();
  // Answers arrive meanwhile; once every running worker has taken its own in, nothing may show.
  ASSERT_TRUE(PumpUntil([&] { return window->runController().Workers().AllParked(); }));
  const pipeline::RunSnapshot later = window->runController().Counters();
  EXPECT_EQ(later.claimedItems, held.claimedItems);
  EXPECT_EQ(later.succeededItems, held.succeededItems);
  EXPECT_EQ(LogText(), heldLog) << "a held worker logs nothing";

  QTest::mouseClick(pause, Qt::LeftButton);
  ExpectRunning("暂停");
  ASSERT_TRUE(PumpUntil([&] { return Claimed() > held.claimedItems; }));

  // Pause, then stop: nothing further happens, no summary.
  QTest::mouseClick(pause, Qt::LeftButton);
  ExpectRunning("继续");
  QTest::mouseClick(stop, Qt::LeftButton);
  ExpectIdle();
  EXPECT_EQ(window->runController().State(), pipeline::RunState::kIdle);
  const std::string stoppedLog = LogText();
  EXPECT_EQ(window->runController().Workers().running, 0);  // nothing is left that could write
  QCoreApplication::processEvents();  // whatever the workers had handed to this thread
  EXPECT_EQ(LogText(), stoppedLog);
  EXPECT_EQ(window->runPanel().lastSummary(), nullptr);
  EXPECT_FALSE(fs::exists(text::GbkToPath(window->saveTarget().packagePath)));

  // A new run starts with "暂停", and one click pauses it.
  QTest::mouseClick(start, Qt::LeftButton);
  ExpectRunning("暂停");
  QTest::mouseClick(pause, Qt::LeftButton);
  ExpectRunning("继续");
  EXPECT_EQ(window->runController().State(), pipeline::RunState::kPaused);
  QTest::mouseClick(stop, Qt::LeftButton);
  ExpectIdle();
}

// F5, F6 and F7 work however often they are pressed: the caption "继续" does not take F6 away.
TEST_F(RunButtonsTest, TheRunKeysWorkEveryTime) {
  market::MarketOptions options;
  options.faults.hangPaths = {"/openapi/*"};  // the run waits for answers: it stays in progress
  StartWith(options);
  AddOffers(10);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QWidget* focus = Find<QLineEdit>("savePathBox");
  focus->setFocus();
  for (int run = 0; run < 2; ++run) {
    QTest::keyClick(focus, Qt::Key_F5);
    ExpectRunning("暂停");
    for (int press = 0; press < 3; ++press) {
      QTest::keyClick(focus, Qt::Key_F6);
      ExpectRunning("继续");
      EXPECT_EQ(window->runController().State(), pipeline::RunState::kPaused);
      QTest::keyClick(focus, Qt::Key_F6);
      ExpectRunning("暂停");
      EXPECT_EQ(window->runController().State(), pipeline::RunState::kRunning);
    }
    // Stopped while paused: the button is back to "暂停" for the next run.
    QTest::keyClick(focus, Qt::Key_F6);
    QTest::keyClick(focus, Qt::Key_F7);
    ExpectIdle();
    EXPECT_EQ(pause->text(), U("暂停"));
    EXPECT_EQ(window->runController().State(), pipeline::RunState::kIdle);
  }
  // The stop says what it left behind.
  EXPECT_NE(LogText().find("已停止：没有写数据包，已下载的图片文件留在 "), std::string::npos);
}

TEST_F(RunButtonsTest, ProgressBarFollowsTheRun) {
  StartWith({});
  UseSilentNetwork();
  for (int i = 1; i <= 40; ++i) window->itemList().AppendRow("n", "", "", std::to_string(i));
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(progress->maximum(), 40);
  EXPECT_GE(progress->value(), 0);
  ASSERT_TRUE(WaitForSummary());
  EXPECT_EQ(window->runPanel().lastSummary()->ValueTexts(),
            QStringList({U("下载总数： 40"), U("成功下载： 0"), U("下载失败： 40")}));
  ExpectIdle();
}

TEST_F(RunButtonsTest, TheLayoutStaysPutThroughARunAndAFourDigitCount) {
  market::MarketOptions options;
  options.faults.latencyMs = 25;  // slow enough to look at the window during the run
  StartWith(options);
  auto* side = Find<QWidget>("sidePanel");
  auto* log = Find<QWidget>("activityLog");
  auto* table = Find<QWidget>("itemTable");
  auto* numbers = Find<QLabel>("runProgressText");
  struct Geometry {
    int sideWidth, tableWidth, logHeight, tableHeight;
    bool operator==(const Geometry&) const = default;
  };
  // Measured once the window has laid itself out again after whatever changed.
  auto measure = [&] {
    EXPECT_TRUE(DeliverPostedEvents());
    return Geometry{side->width(), table->width(), log->height(), table->height()};
  };
  const Geometry empty = measure();

  // A thousand offers of their own: a run packages each offer once.
  const auto& offers = market->catalog().offers();
  for (int i = 0; i < 1000; ++i) {
    const market::Offer& offer = offers[static_cast<std::size_t>(i) % offers.size()];
    window->itemList().AppendRow("n", "", offer.detailUrl, std::to_string(1000000 + i));
  }
  window->itemList().UpdateCountLabel();
  ASSERT_TRUE(PumpUntil([&] { return Find<QLabel>("countLabel")->text() == "1000"; }));
  EXPECT_EQ(measure(), empty) << "a four-digit count";

  QTest::mouseClick(start, Qt::LeftButton);
  QTest::mouseClick(pause, Qt::LeftButton);
  ExpectRunning("继续");
  EXPECT_EQ(measure(), empty) << "during the run";
  // The numbers are beside the bar, not text on its fill, and fit whole.
  EXPECT_FALSE(progress->isTextVisible());
  EXPECT_TRUE(numbers->isVisible());
  EXPECT_TRUE(numbers->text().endsWith(QStringLiteral("/1000"))) << numbers->text().toStdString();
  numbers->setText(QStringLiteral("1000/1000"));
  EXPECT_GE(numbers->width(), numbers->sizeHint().width());
  EXPECT_TRUE(window->runStateText().startsWith(U("已暂停")))
      << window->runStateText().toStdString();

  QTest::mouseClick(stop, Qt::LeftButton);
  ExpectIdle();
  EXPECT_EQ(measure(), empty) << "after the run";
  EXPECT_EQ(window->runStateText(), U("已停止，没有写数据包"));
}

TEST_F(RunButtonsTest, ThousandRowsStartAndOneMoreIsRefused) {
  StartWith({});
  UseSilentNetwork();
  itemlist::ItemList& list = window->itemList();
  for (int i = 1; i <= 1001; ++i)
    list.AppendRow("n" + std::to_string(i), "", "", i % 100 == 0 ? "" : std::to_string(i));
  window->itemModel().Refresh();
  EXPECT_EQ(window->itemModel().rowCount(), 1001);

  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！");
  EXPECT_EQ(messages[0].title, "提示");
  EXPECT_EQ(list.RowCount(), 1001) << "nothing was removed";
  EXPECT_EQ(LogText().find("去除空ID"), std::string::npos);
  ExpectIdle();

  list.DeleteRow(1000);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(messages.size(), 1u);
  ASSERT_TRUE(WaitForSummary());
  EXPECT_EQ(window->runPanel().lastSummary()->ValueTexts(),
            QStringList({U("下载总数： 990"), U("成功下载： 0"), U("下载失败： 990")}));
  EXPECT_EQ(window->itemModel().rowCount(), 990);
}

TEST_F(RunButtonsTest, EmptyListDoesNothingAndAllEmptyIdsEndAtOnce) {
  StartWith({});
  UseSilentNetwork();
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(LogText().empty());
  ExpectIdle();

  for (int i = 0; i < 3; ++i) window->itemList().AppendRow("n", "", "", "");
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(WaitForSummary());
  EXPECT_NE(LogText().find("  去除空ID宝贝【实际宝贝数量为0  个宝贝】"), std::string::npos);
  EXPECT_EQ(window->runPanel().lastSummary()->ValueTexts(),
            QStringList({U("下载总数： 0"), U("成功下载： 0"), U("下载失败： 0")}));
  EXPECT_EQ(Find<QLabel>("countLabel")->text(), QStringLiteral("0"));
  ExpectIdle();
}

// While another program writes the package of the save path, 生成数据包 is refused with a message
// that names that program, and nothing of the package is touched; once it has ended, the run goes.
TEST_F(RunButtonsTest, APackageAnotherProgramWritesIsRefusedNamingIt) {
  StartWith({});
  AddOffers(2);
  const pipeline::SaveTarget target = window->runController().saveTarget();
  pipeline::SaveTargetLock::Attempt held = pipeline::SaveTargetLock::TryLock(target);
  ASSERT_NE(held.lock, nullptr);

  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            text::GbkToUtf8(pipeline::SaveTargetBusyMessage(target, pipeline::ThisProcessText())));
  EXPECT_EQ(messages[0].title, "提示");
  ExpectIdle();
  EXPECT_EQ(LogText().find("去除空ID"), std::string::npos);
  EXPECT_FALSE(fs::exists(text::GbkToPath(pipeline::JournalPath(target))));

  held.lock.reset();
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(WaitForSummary());
  EXPECT_TRUE(fs::exists(text::GbkToPath(target.packagePath)));
}

TEST_F(RunButtonsTest, ClosingTheWindowDuringARunStopsItCleanly) {
  market::MarketOptions options;
  options.faults.latencyMs = 25;
  StartWith(options);
  AddOffers(40);
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return Claimed() >= 2; }));
  const fs::path package = text::GbkToPath(window->saveTarget().packagePath);
  window.reset();  // what the end of the program does after "确 定"
  EXPECT_FALSE(fs::exists(package));
}

}  // namespace
}  // namespace marrowfin::app
