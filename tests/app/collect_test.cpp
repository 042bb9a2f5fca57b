// "添加到列表" against the demo marketplace: single items and listings.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/item_table_model.h"
#include "app_fixture.h"
#include "collect/collector.h"
#include "itemlist/item_list.h"

namespace marrowfin::app::testing {
namespace {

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
  ASSERT_TRUE(WaitFor([&] { return AddButton()->isEnabled(); }));
  ASSERT_TRUE(WaitFor([&] { return window->itemModel().rowCount() == 1; }));
  const itemlist::ItemRow row = window->itemList().Rows()[0];
  EXPECT_EQ(row.offerId, offer.offerId);
  EXPECT_EQ(row.address, offer.detailUrl);
  EXPECT_TRUE(row.price.empty());
  EXPECT_FALSE(row.name.empty());
  EXPECT_TRUE(WaitFor([&] { return Find<QLabel>("countLabel")->text() == "1"; }));
}

TEST_F(CollectTest, NoModeOrBlankAddressDoesNothing) {
  StartWindow();
  Find<QLineEdit>("addressBox")->setText(QStringLiteral("http://shopa.1688.com/"));
  QTest::mouseClick(AddButton(), Qt::LeftButton);  // no mode chosen
  EXPECT_TRUE(AddButton()->isEnabled());
  window->Navigate(2);
  Find<QLineEdit>("addressBox")->setText(QStringLiteral("   "));
  QTest::mouseClick(AddButton(), Qt::LeftButton);
  EXPECT_TRUE(AddButton()->isEnabled());
  Pump(100ms);
  EXPECT_EQ(market->TotalRequests(), 1) << "only the credential document was fetched";
  EXPECT_TRUE(LogText().empty());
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
  ASSERT_TRUE(WaitFor([&] { return AddButton()->isEnabled(); }));
  ASSERT_TRUE(window->collector().WaitUntilIdle(30s));
  ASSERT_TRUE(WaitFor([&] { return window->itemModel().rowCount() == expected; }));
  EXPECT_TRUE(
      WaitFor([&] { return Find<QLabel>("countLabel")->text() == QString::number(expected); }));
  EXPECT_NE(LogText().find("页下载，总页码数是"), std::string::npos);
}

}  // namespace
}  // namespace marrowfin::app::testing
