// The activity log follows new lines unless the user has scrolled up to read, and shows names as
// the list does.

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest/QTest>

#include "app_fixture.h"
#include "itemlist/item_list.h"
#include "pipeline/run_controller.h"
#include "text/text.h"

namespace marrowfin::app {
namespace {

using testing::AppTest;
using testing::DeliverPostedEvents;
using testing::PumpUntil;
using testing::SilentNetwork;
using testing::U;

using namespace std::chrono_literals;

class LogViewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StartWindow();
    pages = Find<QTabWidget>("pages");
    log = Find<QPlainTextEdit>("activityLog");
    bar = log->verticalScrollBar();
  }
  // Lines as long as the workers' (wider than the log, so that they wrap).
  void Burst(int lines) {
    for (int i = 0; i < lines; ++i) {
      const int number = ++m_lineNumber;
      window->ui().AppendLogLine(
          text::LogLine(text::Utf8ToGbk(" 线程：3 第：") + std::to_string(number) +
                        text::Utf8ToGbk("/700 个宝贝 下载完成！成功： 60 失败：0 正在写文件... ") +
                        std::string(static_cast<std::size_t>(number % 7) * 12, 'x')));
    }
  }
  // Appends the waiting lines and lets the view lay them out (it does so as it paints them)
  // and the log's follower take its queued step.
  void Settle() {
    window->ui().FlushLog();
    ASSERT_TRUE(DeliverPostedEvents());
  }
  bool AtEnd() const { return bar->value() == bar->maximum(); }

  QTabWidget* pages = nullptr;
  QPlainTextEdit* log = nullptr;
  QScrollBar* bar = nullptr;

 private:
  int m_lineNumber = 0;
};

TEST_F(LogViewTest, BurstsLeaveTheLogAtItsEnd) {
  // More lines than the view shows, so that every burst has somewhere to scroll to.
  pages->setCurrentIndex(1);
  Burst(60);
  Settle();
  ASSERT_GT(bar->maximum(), 0);
  const struct {
    int lines;
    bool pageShown;  // whether the log's page is on screen while the lines arrive
  } cases[] = {{1, true}, {50, true}, {500, true}, {1, false}, {50, false}, {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + (c.pageShown ? " shown" : " hidden"));
    pages->setCurrentIndex(c.pageShown ? 1 : 0);
    Burst(c.lines);
    Settle();
    pages->setCurrentIndex(1);
    Settle();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(AtEnd()) << bar->value() << " of " << bar->maximum();
  }
}

TEST_F(LogViewTest, ScrollingUpHoldsTheViewAndTheEndFollowsAgain) {
  pages->setCurrentIndex(1);
  Burst(200);
  Settle();
  ASSERT_TRUE(AtEnd());

  // The user scrolls up to read (as the wheel, the keys or the bar's track do): new lines leave
  // the view where it is.
  for (int page = 0; page < 3; ++page) bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  const int reading = bar->value();
  ASSERT_LT(reading, bar->maximum());
  Burst(50);
  Settle();
  EXPECT_EQ(bar->value(), reading);
  EXPECT_FALSE(AtEnd());

  // Dragging the handle back to the end: the log follows again.
  bar->setSliderPosition(bar->maximum());
  Burst(50);
  Settle();
  EXPECT_TRUE(AtEnd());
  // So does a move to the end by the keys.
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  Burst(50);
  Settle();
  EXPECT_TRUE(AtEnd());
}

TEST_F(LogViewTest, WholeRunsLeaveTheLogAtItsEnd) {
  pages->setCurrentIndex(1);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    for (int i = 0; i < 12; ++i) {
      const market::Offer& offer = market->catalog().offers()[static_cast<std::size_t>(i)];
      window->itemList().AppendRow(text::Utf8ToGbk(offer.name), offer.listPrice, offer.detailUrl,
                                   offer.offerId);
    }
    QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return window->runPanel().lastSummary() != nullptr; }, 60s));
    Settle();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(AtEnd()) << bar->value() << " of " << bar->maximum();
    window->runPanel().lastSummary()->close();
    // Closed outside any event handler, the summary is deleted once asked explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(window->runPanel().lastSummary(), nullptr);
    window->itemList().DeleteAllRows();
  }
}

// The run logs each item by the name the list holds, references and all: the log shows them as
// the characters they stand for, while the list keeps its bytes.
TEST_F(LogViewTest, NamesInTheLogAreShownWithTheirReferencesDecoded) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"&lt;新品&gt;女装 A&amp;B", "<新品>女装 A&B"},
      {"&quot;童鞋&quot; &#39;x&#x27; &#20013;", "\"童鞋\" 'x' 中"},
      {"&amp;lt;一次", "&lt;一次"},
  };
  window->runController().SetNetworkFactory([] { return std::make_unique<SilentNetwork>(); });
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row)
    window->itemList().AppendRow(text::Utf8ToGbk(cases[row].stored), "", "",
                                 std::to_string(row + 1));
  QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return window->runPanel().lastSummary() != nullptr; }, 60s));
  window->ui().FlushLog();
  const QString shown = log->toPlainText();
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(c.stored);
    EXPECT_TRUE(shown.contains(U("个宝贝:") + U(c.shown) + QLatin1Char('\n')));
    EXPECT_EQ(window->itemList().GetCellText(row, itemlist::kNameColumn),
              text::Utf8ToGbk(c.stored));
  }
  EXPECT_FALSE(shown.contains(U("&lt;新品"))) << shown.toStdString();
}

}  // namespace
}  // namespace marrowfin::app
