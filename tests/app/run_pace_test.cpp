// The time left and the pace of a run, under the progress bar and in the status bar.

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest/QTest>
#include <chrono>
#include <memory>

#include "app_fixture.h"

namespace marrowfin::app {
namespace {

using testing::AppTest;
using testing::PumpUntil;
using testing::U;

using namespace std::chrono_literals;

TEST(RunPaceTextTest, TimeLeftFirstAndTheRatesOnceKnown) {
  struct Case {
    pipeline::RateEstimate estimate;
    const char* shown;
  };
  const Case cases[] = {
      {{}, "剩余 —"},
      {{std::nullopt, 480'000, std::nullopt}, "剩余 —\n— 个/分 · 0.5 MB/s"},
      {{38.4, 2'140'000, 252s}, "剩余 4:12\n38 个/分 · 2.1 MB/s"},
      {{4.5, 20'000, 1h + 5min + 3s}, "剩余 1:05:03\n4.5 个/分 · 20 KB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunPanel::RateText(c.estimate), U(c.shown)) << c.shown;
}

TEST_F(AppTest, ThePaceOfARunShowsBesideTheBarAndInTheStatusBarWhileItGoes) {
  market::MarketOptions marketOptions;
  marketOptions.faults.latencyMs = 50;  // slow enough to look at the window during the run
  StartMarket(marketOptions);
  // Every progress update is a second of the run, however fast the test machine is.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  runClock = [now] { return *now += 1s; };
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  Find<QTabWidget>("pages")->setCurrentIndex(1);
  const auto& offers = market->catalog().offers();
  for (int i = 0; i < 60; ++i) {
    const market::Offer& offer = offers[static_cast<std::size_t>(i) % offers.size()];
    window->itemList().AppendRow("n", "", offer.detailUrl, offer.offerId);
  }
  auto* pace = Find<QLabel>("runRateText");
  EXPECT_FALSE(pace->isVisible());

  QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
  EXPECT_TRUE(pace->isVisible());
  EXPECT_EQ(pace->text(), U("剩余 —"));
  EXPECT_FALSE(window->runStateText().contains(U("剩余"))) << window->runStateText().toStdString();

  const QRegularExpression known(
      U("^剩余 \\d+:\\d\\d\n\\d+(\\.\\d)? 个/分 · (\\d+\\.\\d MB|\\d+ KB)/s$"));
  ASSERT_TRUE(PumpUntil([&] { return known.match(pace->text()).hasMatch(); }))
      << pace->text().toStdString();
  // The status bar's line says the same on one line, after the run's own words.
  EXPECT_EQ(window->runStateText(), U("正在生成数据包，已完成 ") +
                                        Find<QLabel>("runProgressText")->text() + U("，") +
                                        QString(pace->text()).replace(QLatin1Char('\n'), U(" · ")));
  // However wide the figures grow, they fit the panel.
  const QString shown = pace->text();
  pace->setText(U("剩余 99:59:59\n999 个/分 · 99.9 MB/s"));
  EXPECT_GE(pace->width(), pace->sizeHint().width());
  pace->setText(shown);

  // Paused, the run has no pace: nothing grows while the user waits.
  QTest::mouseClick(Find<QPushButton>("pauseButton"), Qt::LeftButton);
  EXPECT_EQ(pace->text(), U("剩余 —"));
  EXPECT_TRUE(window->runStateText().startsWith(U("已暂停，已完成 ")));
  EXPECT_FALSE(window->runStateText().contains(U("剩余")));

  QTest::mouseClick(Find<QPushButton>("stopButton"), Qt::LeftButton);
  EXPECT_FALSE(pace->isVisible());
  EXPECT_EQ(window->runStateText(), U("已停止，没有写数据包"));
}

}  // namespace
}  // namespace marrowfin::app
