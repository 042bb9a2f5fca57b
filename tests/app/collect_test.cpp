// "添加到列表" against the demo marketplace: single items and listings.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest/QTest>

#include "app/item_table_model.h"
#include "app_fixture.h"
#include "collect/collector.h"
#include "itemlist/item_list.h"

namespace marrowfin::app {
namespace {

using testing::AppTest;
using testing::DeliverPostedEvents;
using testing::kWaitLimit;
using testing::PumpUntil;

using namespace std::chrono_literals;

class CollectTest : public AppTest {
 protected:
  void Add(int entry, const std::string& address) {
    window->Navigate(entry);
    auto* box = Find<QLineEdit>("addressBox");
    box->setText(QString::fromStdString(address));
    QTest::mouseClick(Find<QPushButton>("addButton"), Qt::LeftButton);
  }
  QPushButton* AddButton() { return Find<QPushButton>("addButton"); }
};

TEST_F(CollectTest, SingleItemIsAppendedWithoutFreezingTheWindow) {
  market::MarketOptions options;
  options.faults.latencyMs = 150;  // the first page takes a while
  StartMarket(options);
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  const market::Offer& offer = market->catalog().offers()[3];
  Add(2, offer.detailUrl);
  // The click returned before the page came; the button waits for it.
  EXPECT_FALSE(AddButton()->isEnabled());
  EXPECT_EQ(window->itemList().RowCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return AddButton()->isEnabled(); }));
  ASSERT_TRUE(PumpUntil([&] { return window->itemModel().rowCount() == 1; }));
  const itemlist::ItemRow row = window->itemList().Rows()[0];
  EXPECT_EQ(row.offerId, offer.offerId);
  EXPECT_EQ(row.address, offer.detailUrl);
  EXPECT_TRUE(row.price.empty());
  EXPECT_FALSE(row.name.empty());
  EXPECT_TRUE(PumpUntil([&] { return Find<QLabel>("countLabel")->text() == "1"; }));
}

TEST_F(CollectTest, FocusStaysInTheAddressBoxAndTheWindowShowsItIsWorking) {
  market::MarketOptions options;
  options.faults.latencyMs = 150;
  StartMarket(options);
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* box = Find<QLineEdit>("addressBox");
  auto* savePath = Find<QLineEdit>("savePathBox");
  const QString packagePath = savePath->text();
  const auto& offers = market->catalog().offers();

  // Once by the button, which takes the focus and then disables itself, once by Enter.
  const struct {
    const char* how;
    bool byEnter;
  } ways[] = {{"button", false}, {"Enter", true}};
  int rows = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    window->Navigate(2);
    box->setText(QString::fromStdString(offers[static_cast<std::size_t>(rows)].detailUrl));
    if (way.byEnter) {
      box->setFocus();
      QTest::keyClick(box, Qt::Key_Return);
    } else {
      QTest::mouseClick(AddButton(), Qt::LeftButton);
    }
    EXPECT_FALSE(AddButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), box);
    EXPECT_TRUE(savePath->selectedText().isEmpty());
    // Working: a busy pointer and a line in the status bar until the page has come.
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(window->statusBar()->currentMessage().isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return AddButton()->isEnabled(); }));
    ++rows;
    ASSERT_TRUE(PumpUntil([&] { return window->itemModel().rowCount() == rows; }));
    EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(PumpUntil([&] { return window->statusBar()->currentMessage().isEmpty(); }));
    EXPECT_EQ(QApplication::focusWidget(), box);
  }
  // A paste now goes into the address box, never over the package path.
  QGuiApplication::clipboard()->setText(QStringLiteral("http://detail.1688.com/offer/9.html"));
  box->selectAll();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->text(), QStringLiteral("http://detail.1688.com/offer/9.html"));
  EXPECT_EQ(savePath->text(), packagePath);
}

TEST_F(CollectTest, AddedRowComesIntoView) {
  StartWindow();
  Find<QTabWidget>("pages")->setCurrentIndex(1);
  for (int i = 0; i < 300; ++i) window->itemList().AppendRow("n", "", "", std::to_string(i + 1));
  window->itemModel().Refresh();
  auto* table = Find<QTableView>("itemTable");
  // The view lays out its rows on a timer of its own: then the list is taller than the view.
  ASSERT_TRUE(PumpUntil([&] { return table->verticalScrollBar()->maximum() > 0; }));
  // The user looks at the top of the list, then adds one item.
  table->scrollToTop();
  ASSERT_EQ(table->verticalScrollBar()->value(), 0);
  Add(2, market->catalog().offers()[0].detailUrl);
  ASSERT_TRUE(PumpUntil([&] { return window->itemModel().rowCount() == 301; }));
  EXPECT_TRUE(PumpUntil([&] {
    const QRect lastRow = table->visualRect(window->itemModel().index(300, 0));
    return table->viewport()->rect().intersects(lastRow);
  })) << "the new row is in view";
}

TEST_F(CollectTest, NoModeSaysWhatToDoAndABlankAddressDoesNothing) {
  StartWindow();
  Find<QLineEdit>("addressBox")->setText(QStringLiteral("http://shopa.1688.com/"));
  QTest::mouseClick(AddButton(), Qt::LeftButton);  // no mode chosen
  EXPECT_TRUE(AddButton()->isEnabled());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "请先在窗口上方选择采集方式：单个采集、列表采集或店铺采集。");
  // Where the message says: the navigation bar's entries lie wholly above the address box.
  const QWidget* bar = window->navigationBar();
  const QWidget* box = Find<QLineEdit>("addressBox");
  EXPECT_LT(bar->mapTo(window.get(), QPoint(0, bar->height())).y(),
            box->mapTo(window.get(), QPoint(0, 0)).y());
  messages.clear();
  window->Navigate(2);
  Find<QLineEdit>("addressBox")->setText(QStringLiteral("   "));
  QTest::mouseClick(AddButton(), Qt::LeftButton);
  EXPECT_TRUE(AddButton()->isEnabled());
  // An add that started all the same would keep the collector busy to its end, and hand what
  // it did to this thread by posted events.
  ASSERT_TRUE(window->collector().WaitUntilIdle(kWaitLimit));
  ASSERT_TRUE(DeliverPostedEvents());
  EXPECT_EQ(market->TotalRequests(), 1) << "only the credential document was fetched";
  EXPECT_TRUE(LogText().empty());
  EXPECT_TRUE(messages.empty()) << "a blank address is no question";
}

TEST_F(CollectTest, ShopListingFillsTheList) {
  StartWindow();
  const market::Listing* listing = market->catalog().FindListing(market::ListingKind::kShop, 0);
  ASSERT_NE(listing, nullptr);
  int expected = 0;
  for (int page = 1; page <= listing->totalPages; ++page)
    for (const market::ListingEntry& entry : market->catalog().ListingEntries(*listing, page))
      expected += entry.yieldsRow;
  Add(4, "http://" + listing->host + "/");
  ASSERT_TRUE(PumpUntil([&] { return AddButton()->isEnabled(); }));
  ASSERT_TRUE(window->collector().WaitUntilIdle(30s));
  ASSERT_TRUE(PumpUntil([&] { return window->itemModel().rowCount() == expected; }));
  EXPECT_TRUE(
      PumpUntil([&] { return Find<QLabel>("countLabel")->text() == QString::number(expected); }));
  EXPECT_NE(LogText().find("页下载，总页码数是"), std::string::npos);
}

}  // namespace
}  // namespace marrowfin::app
