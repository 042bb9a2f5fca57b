/*
 * Runs Collector end to end against a local demo marketplace or a scripted loopback server. It
 * checks the rows added to an ItemList, the GBK lines written through RecordingUi, the requests
 * each server received and the outcome sent to the add callback. AddToList returns at once with
 * whether the add started, and the outcome arrives later on the callback. The Add helpers wait for
 * that outcome and then for WaitUntilIdle, so every reader has ended before anything is checked.
 * Reader lines from several readers interleave freely, so they are parsed and counted as multisets
 * rather than compared in order.
 */
#include "collect/collector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/endpoints.h"
#include "itemlist/item_list.h"
#include "market/market_server.h"
#include "support/demo_market.h"
#include "support/item_rows.h"
#include "support/recording_ui.h"
#include "support/wait.h"
#include "text/gbk.h"

namespace marrowfin::collect {
namespace {

using itemlist::ItemRow;
using market::Listing;
using market::ListingKind;
using testing::RecordingUi;
using testing::SortedRows;

// Builds one expected line the way ui.Lines() returns it: GBK text ending in "\r\n".
std::string L(const char* utf8) { return text::Utf8ToGbk(utf8) + "\r\n"; }

// Reads a decimal number without leading zeros at pos; -1 when there is none.
int NumberAt(const std::string& line, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
  // Rejects "07" but accepts a lone "0". pos stays after the digits even when -1 is returned; for
  // example, "12a" at 0 gives 12 with pos at 2.
  if (pos == start || (pos - start > 1 && line[start] == '0')) return -1;
  return std::stoi(line.substr(start, pos - start));
}

// Takes text at pos; false when the line does not continue with it.
bool Take(const std::string& line, std::size_t& pos, const std::string& text) {
  // Callers only advance pos by text they have matched, so pos never passes the end and compare
  // does not throw.
  if (line.compare(pos, text.size(), text) != 0) return false;
  pos += text.size();
  return true;
}

// Only the fields the checks need: a reader number from 1 to kReaderCount and a page of at least
// 1.
struct Progress {
  int reader = 0;
  int page = 0;
};

// A progress line: "  线程：" reader "  正在读取宝贝列表 第：  " page " /" total " 页\r\n".
std::optional<Progress> ParseProgressLine(const std::string& line, int totalPages) {
  std::size_t pos = 0;
  Progress progress;
  if (!Take(line, pos, text::Utf8ToGbk("  线程："))) return std::nullopt;
  progress.reader = NumberAt(line, pos);
  if (progress.reader < 1 || progress.reader > kReaderCount) return std::nullopt;
  if (!Take(line, pos, text::Utf8ToGbk("  正在读取宝贝列表 第：  "))) return std::nullopt;
  progress.page = NumberAt(line, pos);
  if (progress.page < 1) return std::nullopt;
  // The total printed after " /" must equal totalPages exactly, so a line naming a different total
  // is not counted.
  if (!Take(line, pos, " /" + std::to_string(totalPages) + text::Utf8ToGbk(" 页\r\n"))) {
    return std::nullopt;
  }
  // Trailing text after the line end rejects the line.
  return pos == line.size() ? std::optional(progress) : std::nullopt;
}

// A read line: "  线程：" reader "  读取成功，成功提取了：  " count "  个宝贝\r\n".
bool IsReadLine(const std::string& line) {
  std::size_t pos = 0;
  if (!Take(line, pos, text::Utf8ToGbk("  线程："))) return false;
  const int reader = NumberAt(line, pos);
  if (reader < 1 || reader > kReaderCount) return false;
  if (!Take(line, pos, text::Utf8ToGbk("  读取成功，成功提取了：  "))) return false;
  if (NumberAt(line, pos) < 0) return false;
  return Take(line, pos, text::Utf8ToGbk("  个宝贝\r\n")) && pos == line.size();
}

// Members are declared server, ui, list, collector. The list holds &ui and the collector holds
// both, so they are destroyed collector first, then list, then ui.
class CollectorTest : public ::testing::Test {
 protected:
  // The collector stops before the endpoints are reset, so no reader is still fetching when they
  // change; the endpoints are process-wide and would otherwise leak into the next test.
  void TearDown() override {
    collector.Stop();
    api::SetEndpoints(api::EndpointConfig{});
  }

  void StartMarket(market::CatalogOptions catalog = {}, market::FaultOptions faults = {}) {
    market::MarketOptions options;
    options.catalog = catalog;
    options.faults = faults;
    // StartDemoMarket takes the catalog size and any injected faults; UseDemoMarketEndpoints then
    // routes the collector's requests to it.
    server = testing::StartDemoMarket(options);
    ASSERT_NE(server, nullptr);
    testing::UseDemoMarketEndpoints(*server);
  }

  // Runs one add to its end, readers included; nullopt when it did not start.
  std::optional<AddOutcome> Add(CollectMode mode, const std::string& address) {
    std::promise<AddOutcome> done;
    std::future<AddOutcome> outcome = done.get_future();
    const AddStart start =
        collector.AddToList(mode, address, [&done](AddOutcome o) { done.set_value(o); });
    if (start != AddStart::kStarted) return std::nullopt;
    const AddOutcome result = outcome.get();
    // kReadersStarted is reported while readers may still be running, so the wait for idle is what
    // makes rows and lines complete.
    EXPECT_TRUE(collector.WaitUntilIdle(std::chrono::seconds(30)));
    return result;
  }

  // The rows a listing yields, every page.
  std::vector<ItemRow> ExpectedRows(const Listing& listing) const {
    // Entries whose yieldsRow is false are skipped, and names and prices are converted to GBK as
    // the list stores them. The rows are sorted because readers append pages in any order.
    std::vector<ItemRow> rows;
    for (int page = 1; page <= listing.totalPages; ++page) {
      for (const market::ListingEntry& entry : server->catalog().ListingEntries(listing, page)) {
        if (!entry.yieldsRow) continue;
        rows.push_back({text::Utf8ToGbk(entry.name), text::Utf8ToGbk(entry.price), entry.address,
                        entry.offerId});
      }
    }
    return SortedRows(rows);
  }

  // Checks the reader lines of a listing read to its end: one progress and one read line per
  // page, every page once, and at least one closing line with the final row count last.
  void ExpectReaderLines(const std::vector<std::string>& lines, int totalPages) {
    const std::string closingStart = text::Utf8ToGbk("  宝贝下载完成 【共提取了：  ");
    const std::string closing =
        closingStart + std::to_string(list.RowCount()) + text::Utf8ToGbk("  个宝贝】\r\n");
    std::multiset<int> pages;
    int reads = 0;
    int closings = 0;
    bool finalCount = false;
    for (const std::string& line : lines) {
      // A multiset, so a page read twice shows up as a duplicate and fails the comparison with
      // 1..totalPages.
      if (const auto progress = ParseProgressLine(line, totalPages)) pages.insert(progress->page);
      if (IsReadLine(line)) ++reads;
      if (line.starts_with(closingStart)) ++closings;
      finalCount = finalCount || line == closing;
    }
    std::multiset<int> expected;
    for (int page = 1; page <= totalPages; ++page) expected.insert(page);
    EXPECT_EQ(pages, expected);
    EXPECT_EQ(reads, totalPages);
    EXPECT_GE(closings, 1);
    // Each reader writes at most one closing line, and no more readers run than there are pages.
    EXPECT_LE(closings, std::min(kReaderCount, totalPages));
    // Each reader that ends after the last claim writes the count it sees then: the one that
    // added the last rows sees them all, and another may write its own line after it.
    EXPECT_TRUE(finalCount);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(closingStart)) << lines.back();
  }

  // Unset until StartMarket; tests that read it call StartMarket first.
  std::unique_ptr<market::MarketServer> server;
  RecordingUi ui;
  itemlist::ItemList list{&ui};
  Collector collector{list, ui};
};

TEST_F(CollectorTest, ABlankAddressOrNoModeDoesNothing) {
  StartMarket();
  const std::string shop = "http://" + server->catalog().shops()[0].host + "/";
  // Both blank-only forms and kNone are ignored before any line is written or any request is sent.
  EXPECT_EQ(collector.AddToList(CollectMode::kShop, "   "), AddStart::kIgnored);
  EXPECT_EQ(collector.AddToList(CollectMode::kShop, text::Utf8ToGbk("　 ")), AddStart::kIgnored);
  EXPECT_EQ(collector.AddToList(CollectMode::kNone, shop), AddStart::kIgnored);
  EXPECT_TRUE(ui.RawLines().empty());
  EXPECT_EQ(server->TotalRequests(), 0);
}

TEST_F(CollectorTest, ASingleItemAppendsOneRowWithoutALogLine) {
  StartMarket();
  // One title written "<title>", one "<title >".
  const market::Offer& plain = server->catalog().offers()[0];
  const market::Offer& spaced = server->catalog().offers()[1];
  ASSERT_FALSE(plain.titleWithSpace);
  ASSERT_TRUE(spaced.titleWithSpace);
  EXPECT_EQ(Add(CollectMode::kItem, plain.detailUrl), AddOutcome::kItemAdded);
  EXPECT_EQ(Add(CollectMode::kItem, spaced.detailUrl), AddOutcome::kItemAdded);
  // A single item has an empty price and is appended in the order added.
  EXPECT_EQ(list.Rows(),
            (std::vector<ItemRow>{
                {text::Utf8ToGbk(plain.itemPageTitle), "", plain.detailUrl, plain.offerId},
                {text::Utf8ToGbk(spaced.itemPageTitle), "", spaced.detailUrl, spaced.offerId}}));
  EXPECT_EQ(list.countLabel(), "2");
  EXPECT_TRUE(ui.RawLines().empty());
}

// An offer goes into the list once: adding a shop or an item again leaves out what is listed
// already and says how many, once for the whole add.
TEST_F(CollectorTest, OffersAlreadyListedAreLeftOutAndCounted) {
  market::CatalogOptions catalog;
  // 144 items give 36 per shop at 12 per page, so shop 0 has three pages.
  catalog.items = 144;  // 36 per shop: three pages of 12
  StartMarket(catalog);
  const Listing* listing = server->catalog().FindListing(ListingKind::kShop, 0);
  ASSERT_NE(listing, nullptr);
  const std::string address = "http://" + server->catalog().shops()[0].host + "/";
  ASSERT_EQ(Add(CollectMode::kShop, address), AddOutcome::kReadersStarted);
  ASSERT_EQ(SortedRows(list.Rows()), ExpectedRows(*listing));
  EXPECT_EQ(ui.CountMessagesContaining("已在列表中"), 0);

  // The second add of the same shop reads it again but adds no row, and says once that 36 were
  // already listed.
  ASSERT_EQ(Add(CollectMode::kShop, address), AddOutcome::kReadersStarted);
  EXPECT_EQ(SortedRows(list.Rows()), ExpectedRows(*listing));
  EXPECT_EQ(ui.MessagesContaining("已在列表中"), std::vector<std::string>{"  已在列表中：36 个"});
  EXPECT_EQ(ui.Messages().back(), "  已在列表中：36 个") << "said after the readers' own lines";

  // One of the shop's items added by itself.
  const std::string listedId = list.Rows().front().offerId;
  const auto& offers = server->catalog().offers();
  const auto offer = std::find_if(offers.begin(), offers.end(),
                                  [&](const market::Offer& o) { return o.offerId == listedId; });
  ASSERT_NE(offer, offers.end());
  // A lone item already in the list gives kAlreadyListed with a count of 1, and no row is added.
  EXPECT_EQ(Add(CollectMode::kItem, offer->detailUrl), AddOutcome::kAlreadyListed);
  EXPECT_EQ(list.RowCount(), 36);
  EXPECT_EQ(ui.Messages().back(), "  已在列表中：1 个");
}

TEST_F(CollectorTest, ASingleItemWithoutIdOrWithoutPageIsNotRecognised) {
  StartMarket();
  // An offer id the catalog lacks, a path with no offer page, and a port nothing listens on all
  // end as kNotFound.
  for (const std::string& address :
       {std::string("http://detail.1688.com/offer/999999999.html"),
        std::string("http://detail.1688.com/no-such-page"), std::string("http://127.0.0.1:1/")}) {
    EXPECT_EQ(Add(CollectMode::kItem, address), AddOutcome::kNotFound) << address;
  }
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(ui.Lines(), std::vector<std::string>(3, L("  地址输入不正确，未识别到宝贝！")));
  // Every line carries the date-time text in front.
  for (const std::string& raw : ui.RawLines()) EXPECT_EQ(raw.rfind("20", 0), 0u);
}

TEST_F(CollectorTest, AShopWithThreePagesIsReadByFiveReadersEachPageOnce) {
  market::CatalogOptions catalog;
  catalog.items = 144;  // 36 per shop: three pages of 12
  StartMarket(catalog);
  const market::Shop& shop = server->catalog().shops()[0];
  const Listing* listing = server->catalog().FindListing(ListingKind::kShop, 0);
  ASSERT_NE(listing, nullptr);
  ASSERT_EQ(listing->totalPages, 3);

  // Whatever path is typed, the shop is read from its offer list.
  EXPECT_EQ(Add(CollectMode::kShop, "http://" + shop.host + "/category-1.htm"),
            AddOutcome::kReadersStarted);

  // The typed category path is never fetched. Only the unnumbered offer list is requested, then
  // pages 1 to 3 once each, which is the four requests counted below.
  EXPECT_EQ(server->TargetCount(shop.host + "/page/offerlist.htm"), 1);
  std::map<std::string, int> listingTargets;
  for (const auto& [target, count] : server->TargetCounts()) {
    if (target.find("/page/offerlist.htm?") != std::string::npos) listingTargets[target] = count;
  }
  EXPECT_EQ(listingTargets,
            (std::map<std::string, int>{{shop.host + "/page/offerlist.htm?&pageNum=1", 1},
                                        {shop.host + "/page/offerlist.htm?&pageNum=2", 1},
                                        {shop.host + "/page/offerlist.htm?&pageNum=3", 1}}));
  EXPECT_EQ(server->TotalRequests(), 4);
  EXPECT_EQ(SortedRows(list.Rows()), ExpectedRows(*listing));
  EXPECT_EQ(list.countLabel(), "36");

  const std::vector<std::string> lines = ui.Lines();
  ASSERT_GE(lines.size(), 2u);
  // The first line gives the total count and the second the page range; the reader lines follow
  // from index 2.
  EXPECT_EQ(lines[0], L("  共搜索到：36 个商品"));
  EXPECT_EQ(lines[1], L("  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！"));
  ExpectReaderLines({lines.begin() + 2, lines.end()}, 3);

  const CollectJob job = collector.Job();
  EXPECT_EQ(job.host, shop.host);
  EXPECT_EQ(job.totalPages, 3);
  // After reading pages 1 to 3, the job's nextPage equals its totalPages of 3.
  EXPECT_EQ(job.nextPage, 3);
  EXPECT_EQ(job.mode, CollectMode::kShop);
}

TEST_F(CollectorTest, EveryLayoutIsReadEndToEnd) {
  market::CatalogOptions catalog;
  // 480 items give 120 per shop at 12 per page, so ten pages each.
  catalog.items = 480;  // ten pages per shop
  StartMarket(catalog);
  // Shop i has layout i % 4.
  for (int shop = 0; shop < 4; ++shop) {
    list.DeleteAllRows();
    const Listing* listing = server->catalog().FindListing(ListingKind::kShop, shop);
    ASSERT_NE(listing, nullptr);
    ASSERT_EQ(static_cast<int>(listing->layout), shop);
    ASSERT_GT(listing->totalPages, kReaderCount);
    // A link pasted from a browser.
    EXPECT_EQ(Add(CollectMode::kShop, "https://" + listing->host + "/"),
              AddOutcome::kReadersStarted);
    EXPECT_EQ(SortedRows(list.Rows()), ExpectedRows(*listing)) << "shop " << shop;
  }
}

TEST_F(CollectorTest, ProgressLinesNameReaderPageAndTotalAndTheClosingLinesComeLast) {
  market::CatalogOptions catalog;
  catalog.items = 480;  // ten pages per shop
  StartMarket(catalog);
  const Listing* listing = server->catalog().FindListing(ListingKind::kShop, 1);
  ASSERT_NE(listing, nullptr);
  ASSERT_GT(listing->totalPages, kReaderCount);
  ASSERT_EQ(Add(CollectMode::kShop, "http://" + listing->host + "/"), AddOutcome::kReadersStarted);
  const std::vector<std::string> lines = ui.Lines();
  // Skips the count and page-range lines, which come first.
  ExpectReaderLines({lines.begin() + 2, lines.end()}, listing->totalPages);
  // The line of page 2, byte for byte, whichever reader read it.
  ASSERT_EQ(listing->totalPages, 10);
  int found = 0;
  for (const std::string& line : lines) {
    const auto progress = ParseProgressLine(line, listing->totalPages);
    if (!progress || progress->page != 2) continue;
    ++found;
    EXPECT_EQ(line, text::Utf8ToGbk("  线程：") + std::to_string(progress->reader) +
                        text::Utf8ToGbk("  正在读取宝贝列表 第：  2 /10 页\r\n"));
  }
  // Page 2 is read by exactly one reader.
  EXPECT_EQ(found, 1);
}

TEST_F(CollectorTest, AnItemDetailHostIsRefusedAsAShopWithoutAnyFetch) {
  StartMarket();
  const api::EndpointConfig& endpoints = api::Endpoints();
  // Item detail hosts, an address without a scheme and one without a slash after the host are all
  // refused before any request.
  for (const std::string& address :
       {"http://" + endpoints.detailHost1688 + "/offer/1.html",
        "https://" + endpoints.detailHostTmall + "/item.htm?id=1", std::string("shopa.1688.com/"),
        std::string("http://shopa.1688.com")}) {
    EXPECT_EQ(Add(CollectMode::kShop, address), AddOutcome::kNotFound) << address;
  }
  EXPECT_EQ(ui.Lines(), std::vector<std::string>(4, L("  店铺地址输入不正确，未识别到宝贝！")));
  EXPECT_EQ(server->TotalRequests(), 0);
}

TEST_F(CollectorTest, AShopWithoutAFirstPageIsReportedAndFindsNothing) {
  StartMarket();
  // The unknown host's first page cannot be read, so the count line has nothing between its labels
  // and no reader starts.
  EXPECT_EQ(Add(CollectMode::kShop, "http://unknown-shop.1688.com/"), AddOutcome::kNotFound);
  EXPECT_EQ(ui.Lines(),
            (std::vector<std::string>{L("  店铺地址输入不正确，未识别到宝贝！"),
                                      L("  共搜索到： 个商品"), L("  该分类未识别到宝贝！")}));
  EXPECT_EQ(list.RowCount(), 0);
}

// kind picks the catalog listing; pagedAsTyped sets which listKind the job must report.
struct ListCase {
  ListingKind kind;
  // How the page addresses are built: the reader's own form, or the typed address paged.
  bool pagedAsTyped;
};

TEST_F(CollectorTest, EveryListAddressFormReadsItsListing) {
  StartMarket();
  for (ListCase c :
       {ListCase{ListingKind::kScid, false}, ListCase{ListingKind::kCatId, false},
        ListCase{ListingKind::kCategoryPath, false}, ListCase{ListingKind::kOfferlistPath, true},
        ListCase{ListingKind::kKeywords, true}}) {
    const Listing* listing = nullptr;
    // Keeps the last listing of the kind with at least two pages, so paging is exercised.
    for (const Listing& candidate : server->catalog().listings()) {
      if (candidate.kind == c.kind && candidate.totalPages >= 2) listing = &candidate;
    }
    ASSERT_NE(listing, nullptr) << static_cast<int>(c.kind);
    list.DeleteAllRows();
    // Resets the counters so TargetCount only sees this add's requests.
    server->ResetCounters();
    ASSERT_EQ(Add(CollectMode::kList, listing->address), AddOutcome::kReadersStarted)
        << listing->address;
    EXPECT_EQ(SortedRows(list.Rows()), ExpectedRows(*listing)) << listing->address;
    for (int page = 1; page <= listing->totalPages; ++page) {
      const std::string address = server->catalog().PageAddress(*listing, page);
      EXPECT_EQ(server->TargetCount(address.substr(std::string("http://").size())), 1) << address;
    }
    const CollectJob job = collector.Job();
    // Offerlist paths and keywords are paged as typed (kPagedAddress); a scid is kind 1, and a
    // catId or category path is kind 2.
    EXPECT_EQ(job.listKind, c.pagedAsTyped ? kPagedAddress : c.kind == ListingKind::kScid ? 1 : 2);
    EXPECT_EQ(job.mode, CollectMode::kList);
  }
}

TEST_F(CollectorTest, AScidRightAfterTheQuestionMarkHasNoKey) {
  StartMarket();
  const std::string host = server->catalog().shops()[0].host;
  // A scid right after "?" has no key, so the list add is refused before any request.
  EXPECT_EQ(Add(CollectMode::kList, "http://" + host + "/search.htm?scid=1&search=y"),
            AddOutcome::kNotFound);
  EXPECT_EQ(ui.Lines(), std::vector<std::string>{L("  分类地址输入不正确，未识别到宝贝！")});
  EXPECT_EQ(server->TotalRequests(), 0);
}

TEST_F(CollectorTest, KeywordsWinOverAScid) {
  StartMarket();
  const Listing* listing = server->catalog().FindListing(ListingKind::kKeywords);
  ASSERT_NE(listing, nullptr);
  ASSERT_GE(listing->totalPages, 2);
  const std::string shopScid = server->catalog().shops()[0].scids.at(0);
  const std::string address = listing->address + "&scid=" + shopScid + "&";
  ASSERT_EQ(Add(CollectMode::kList, address), AddOutcome::kReadersStarted);
  EXPECT_EQ(collector.Job().listKind, kPagedAddress);
  EXPECT_EQ(collector.Job().listKey, address);
  for (int page = 1; page <= listing->totalPages; ++page) {
    EXPECT_EQ(server->TargetCount(address.substr(7) + "&pageNum=" + std::to_string(page)), 1);
  }
}

TEST_F(CollectorTest, ASearchWithoutPageCountReadsOnePageUnlessItFoundNothing) {
  market::CatalogOptions catalog;
  catalog.items = 480;  // twelve gift offers: one page, no page count
  StartMarket(catalog);
  // The gift search has no page count, so one page is read. The "none" search reports a count of 0
  // and starts no reader.
  const Listing* gifts =
      server->catalog().FindListing(ListingKind::kKeywords, "s.1688.com", "gift");
  const Listing* none = server->catalog().FindListing(ListingKind::kKeywords, "s.1688.com", "none");
  ASSERT_NE(gifts, nullptr);
  ASSERT_NE(none, nullptr);
  ASSERT_EQ(gifts->offers.size(), 12u);

  ASSERT_EQ(Add(CollectMode::kList, gifts->address), AddOutcome::kReadersStarted);
  std::vector<std::string> lines = ui.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], L("  共搜索到：12 个商品"));
  EXPECT_EQ(lines[1], L("  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"));
  ExpectReaderLines({lines.begin() + 2, lines.end()}, 1);
  EXPECT_EQ(list.RowCount(), 12);

  // Only the lines added after this point are compared.
  const std::size_t before = lines.size();
  EXPECT_EQ(Add(CollectMode::kList, none->address), AddOutcome::kNotFound);
  lines = ui.Lines();
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
      (std::vector<std::string>{L("  共搜索到：0 个商品"), L("  该分类未识别到宝贝！")}));
  EXPECT_EQ(list.RowCount(), 12);
}

TEST_F(CollectorTest, AListWhoseFirstPageIsEmptyIsReportedAndReadAsOnePage) {
  StartMarket();
  // A search host that answers nothing: no counts, so one page is read (and yields nothing).
  ASSERT_EQ(Add(CollectMode::kList, "http://unknown-shop.1688.com/x.htm?keywords=a"),
            AddOutcome::kReadersStarted);
  const std::vector<std::string> lines = ui.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], L("  店铺地址输入不正确，未识别到宝贝！1"));
  EXPECT_EQ(lines[1], L("  共搜索到： 个商品"));
  EXPECT_EQ(lines[2], L("  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"));
  EXPECT_EQ(list.RowCount(), 0);
}

TEST_F(CollectorTest, ASecondAddWhileReadersRunIsRefusedAndLeavesTheJobAlone) {
  market::FaultOptions faults;
  // Each request is delayed by 150 ms, so the later adds land while the first is fetching and
  // while its readers run.
  faults.latencyMs = 150;
  StartMarket({}, faults);
  const Listing* listing = server->catalog().FindListing(ListingKind::kShop, 0);
  std::promise<void> started;
  ASSERT_EQ(collector.AddToList(CollectMode::kShop, "http://" + listing->host + "/",
                                [&started](AddOutcome) { started.set_value(); }),
            AddStart::kStarted);
  // Refused during the first fetch and while the readers run.
  EXPECT_EQ(collector.AddToList(CollectMode::kItem, "http://detail.1688.com/offer/1.html"),
            AddStart::kRefused);
  // The callback fires with kReadersStarted, but the readers are still running, so Busy is true.
  started.get_future().wait();
  EXPECT_TRUE(collector.Busy());
  EXPECT_EQ(collector.AddToList(CollectMode::kList, listing->address + "?&scid=1&"),
            AddStart::kRefused);
  // kNone is answered with kIgnored rather than kRefused, even while busy, and writes no busy
  // line.
  EXPECT_EQ(collector.AddToList(CollectMode::kNone, "http://x/"), AddStart::kIgnored);
  ASSERT_TRUE(collector.WaitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(SortedRows(list.Rows()), ExpectedRows(*listing));
  const std::vector<std::string> lines = ui.Lines();
  // Exactly the two refused adds wrote the busy line.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       L("  上一次添加的宝贝还在读取中，请等读取完成后再添加！")),
            2);
  EXPECT_EQ(collector.Job().mode, CollectMode::kShop);
  // The refused list add left the job as the shop job, with no list kind.
  EXPECT_EQ(collector.Job().listKind, kNoListKind);
  // Once the readers have ended, the next add runs (into an empty list: the shop holds the item).
  list.DeleteAllRows();
  EXPECT_EQ(Add(CollectMode::kItem, server->catalog().offers()[0].detailUrl),
            AddOutcome::kItemAdded);
}

TEST_F(CollectorTest, StopEndsHangingFetchesAndJoinsTheReaders) {
  market::FaultOptions faults;
  // Requests to the offer-list path are held with no answer.
  faults.hangPaths = {"/page/offerlist.htm"};
  StartMarket({}, faults);
  const Listing* listing = server->catalog().FindListing(ListingKind::kShop, 0);
  std::promise<AddOutcome> done;
  ASSERT_EQ(collector.AddToList(CollectMode::kShop, "http://" + listing->host + "/",
                                [&done](AddOutcome o) { done.set_value(o); }),
            AddStart::kStarted);
  // The listing's first page has reached the marketplace, which holds it unanswered; the page
  // request's own time-out is far longer than any wait of the test.
  ASSERT_TRUE(testing::WaitUntil([&] { return server->faultCounts().hung >= 1; }));
  EXPECT_TRUE(collector.Busy());
  // Stop runs on another thread, so a Stop that never returns fails WaitReturned instead of
  // hanging the test.
  testing::BackgroundCall stop([&] { collector.Stop(); });
  ASSERT_TRUE(stop.WaitReturned()) << "the stop left a fetch waiting";
  // A stopped add reports kStopped and writes no line.
  EXPECT_EQ(done.get_future().get(), AddOutcome::kStopped);
  EXPECT_FALSE(collector.Busy());
  EXPECT_TRUE(ui.RawLines().empty());
  // The collector works again afterwards.
  EXPECT_EQ(Add(CollectMode::kItem, server->catalog().offers()[0].detailUrl),
            AddOutcome::kItemAdded);
}

// ---- addresses typed or pasted with blanks around them ---------------------------------------

struct BlankCase {
  // what names the case in failure output; before and after wrap the address.
  const char* what;
  std::string before;
  std::string after;
};

// Spaces, tabs, full-width spaces and line ends as a browser or a text editor leaves them.
const std::vector<BlankCase> kBlanks = {
    {"spaces", "  ", " "},
    {"tabs", "\t", "\t\t"},
    {"full-width spaces", text::Utf8ToGbk("　"), text::Utf8ToGbk("　 ")},
    {"a pasted line", "", "\r\n"},
    {"everything", " \t" + text::Utf8ToGbk("　") + "\n", "\r\n\t "},
};

TEST_F(CollectorTest, AnItemAddressWithBlanksAroundItIsReadAndStoredWithout) {
  StartMarket();
  const market::Offer& offer = server->catalog().offers()[0];
  for (const BlankCase& c : kBlanks) {
    list.DeleteAllRows();
    // The stored detail URL is the trimmed one.
    EXPECT_EQ(Add(CollectMode::kItem, c.before + offer.detailUrl + c.after), AddOutcome::kItemAdded)
        << c.what;
    EXPECT_EQ(list.Rows(), (std::vector<ItemRow>{{text::Utf8ToGbk(offer.itemPageTitle), "",
                                                  offer.detailUrl, offer.offerId}}))
        << c.what;
  }
  EXPECT_TRUE(ui.RawLines().empty());
}

TEST_F(CollectorTest, AShopOrListAddressWithBlanksAroundItReadsItsListing) {
  StartMarket();
  const Listing* shop = server->catalog().FindListing(ListingKind::kShop, 0);
  const Listing* keywords = server->catalog().FindListing(ListingKind::kKeywords);
  ASSERT_NE(shop, nullptr);
  ASSERT_NE(keywords, nullptr);
  for (const BlankCase& c : kBlanks) {
    list.DeleteAllRows();
    EXPECT_EQ(Add(CollectMode::kShop, c.before + "http://" + shop->host + "/" + c.after),
              AddOutcome::kReadersStarted)
        << c.what;
    // The job stores the trimmed host, and a list job stores the trimmed address as its key.
    EXPECT_EQ(collector.Job().host, shop->host) << c.what;
    EXPECT_EQ(SortedRows(list.Rows()), ExpectedRows(*shop)) << c.what;

    list.DeleteAllRows();
    EXPECT_EQ(Add(CollectMode::kList, c.before + keywords->address + c.after),
              AddOutcome::kReadersStarted)
        << c.what;
    EXPECT_EQ(collector.Job().listKey, keywords->address) << c.what;
    EXPECT_EQ(SortedRows(list.Rows()), ExpectedRows(*keywords)) << c.what;
  }
}

TEST_F(CollectorTest, AnAddressOfBlanksAloneDoesNothing) {
  StartMarket();
  for (const BlankCase& c : kBlanks) {
    // Blanks alone are ignored in item mode too, with no line and no request.
    EXPECT_EQ(collector.AddToList(CollectMode::kItem, c.before + c.after), AddStart::kIgnored)
        << c.what;
  }
  EXPECT_TRUE(ui.RawLines().empty());
  EXPECT_EQ(server->TotalRequests(), 0);
}

// ---- listings from a scripted server ----------------------------------------------------------

// A loopback server that answers each request from a script: a body, or no answer at all (the
// connection closes before a status line, so the page cannot be fetched). Connections are served
// one after another; every request target is recorded.
class ScriptedServer {
 public:
  using Script = std::function<std::optional<std::string>(const std::string& target)>;

  // The zeroed address has port 0, so the system picks a free loopback port, and getsockname reads
  // it back. The serving thread starts last, once the socket is listening.
  explicit ScriptedServer(Script script) : m_script(std::move(script)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 64);
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    // The flag is seen within one 20 ms poll of the loops below, so join waits at most for the
    // connection in hand.
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
  }

  std::string ConnectTo() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::multiset<std::string> Targets() const {
    std::lock_guard lock(m_mutex);
    return m_targets;
  }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd entry{m_listen, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      const int fd = ::accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      // One request per connection. The target is the text between the first and second spaces of
      // the request line; for example, "GET X HTTP/1.1" gives "X".
      const std::string head = ReadHead(fd);
      const std::size_t space = head.find(' ');
      const std::string target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
      {
        std::lock_guard lock(m_mutex);
        m_targets.insert(target);
      }
      // nullopt sends nothing, so the connection closes before a status line and the client's
      // fetch fails.
      if (const std::optional<std::string> body = m_script(target)) {
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body->size()) +
            "\r\nConnection: close\r\n\r\n" + *body;
        std::size_t sent = 0;
        while (sent < answer.size()) {
          // MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE in the test process;
          // a failed send just drops the rest.
          const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  std::string ReadHead(int fd) const {
    std::string data;
    char buffer[4096];
    // Reads until the blank line that ends the head, until the peer closes or fails, or until
    // stop. Any body is ignored.
    while (!m_stop && data.find("\r\n\r\n") == std::string::npos) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }

  Script m_script;
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  // Guards m_targets, which the serving thread writes and the test thread copies; it is mutable so
  // the const Targets can lock it.
  mutable std::mutex m_mutex;
  std::multiset<std::string> m_targets;
};

// A shop's offer list page claiming pages pages, with one "普通" entry of offer id.
std::string ShopPage(const std::string& pages, int id) {
  // Every page claims a count of 9 offers and the given page count, and carries one entry linking
  // offer id. Each page therefore yields at most one row.
  return text::Utf8ToGbk("<em class=\"offer-count\">9</em>条<em class=\"page-count\">" + pages +
                         "</em>页\n<div class=\"image\">\n\t<a href=\"http://detail.1688.com/"
                         "offer/" +
                         std::to_string(id) + ".html\" title=\"T\" target=\"_blank\">\n\t\t<");
}

// The page number of a shop's offer list target, 0 for the first page (without a number).
int PageNumberOf(const std::string& target) {
  const std::size_t at = target.find("pageNum=");
  // 8 is the length of "pageNum="; stoi reads the digits after it. For example, "...&pageNum=12"
  // gives 12, and a target without it gives 0.
  return at == std::string::npos ? 0 : std::stoi(target.substr(at + 8));
}

class ScriptedCollectorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    collector.Stop();
    api::SetEndpoints(api::EndpointConfig{});
  }

  // Replacing server destroys the previous one, which joins its thread. connectTo then sends every
  // host's requests to the new server.
  void Serve(ScriptedServer::Script script) {
    server = std::make_unique<ScriptedServer>(std::move(script));
    api::EndpointConfig config;
    config.connectTo = server->ConnectTo();
    api::SetEndpoints(config);
  }

  std::optional<AddOutcome> Add(CollectMode mode, const std::string& address) {
    std::promise<AddOutcome> done;
    std::future<AddOutcome> outcome = done.get_future();
    if (collector.AddToList(mode, address, [&done](AddOutcome o) { done.set_value(o); }) !=
        AddStart::kStarted) {
      return std::nullopt;
    }
    const AddOutcome result = outcome.get();
    // Longer than the fixture's wait, since one case reads a thousand pages.
    EXPECT_TRUE(collector.WaitUntilIdle(std::chrono::seconds(60)));
    return result;
  }

  // Page 0, the unnumbered first page, is left out; only numbered page requests are returned.
  std::vector<int> PagesRead() const {
    std::vector<int> pages;
    for (const std::string& target : server->Targets()) {
      if (PageNumberOf(target) > 0) pages.push_back(PageNumberOf(target));
    }
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  std::unique_ptr<ScriptedServer> server;
  RecordingUi ui;
  itemlist::ItemList list{&ui};
  Collector collector{list, ui};
};

// ---- a listing that claims more pages than anyone could read ---------------------------------

struct PageCountCase {
  // claimed is the page count as the page writes it; read is how many pages must be fetched; cut
  // is whether the over-limit line is expected.
  std::string claimed;
  int read;
  bool cut;
};

// Claims of 1001 and of 2147483647 are both cut to 1000, with an extra line giving the claimed
// count. Exactly 1000 reads 1000 pages and writes no such line.
TEST_F(ScriptedCollectorTest, AListingIsReadToAtMostAThousandPages) {
  for (const PageCountCase& c :
       {PageCountCase{"1000", 1000, false}, PageCountCase{"1001", 1000, true},
        PageCountCase{"2147483647", 1000, true}}) {
    const std::size_t before = ui.Lines().size();
    list.DeleteAllRows();
    // Captures c by reference; c outlives the add, since this server is replaced on the next
    // iteration.
    Serve([&c](const std::string& target) -> std::optional<std::string> {
      return ShopPage(c.claimed, PageNumberOf(target));
    });
    ASSERT_EQ(Add(CollectMode::kShop, "http://big.1688.com/"), AddOutcome::kReadersStarted)
        << c.claimed;
    std::vector<int> expected(static_cast<std::size_t>(c.read));
    for (int page = 1; page <= c.read; ++page) expected[static_cast<std::size_t>(page - 1)] = page;
    EXPECT_EQ(PagesRead(), expected) << c.claimed;
    // Page N carries offer id N, so every numbered page adds a distinct row and the row count
    // equals the pages read.
    EXPECT_EQ(list.RowCount(), c.read) << c.claimed;
    EXPECT_EQ(collector.Job().totalPages, c.read) << c.claimed;

    const std::vector<std::string> all = ui.Lines();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before),
                                         all.end());
    ASSERT_GE(lines.size(), 3u) << c.claimed;
    EXPECT_EQ(lines[0], L("  共搜索到：9 个商品"));
    std::size_t next = 1;
    if (c.cut) {
      // The claimed count is printed as ToInt reads it.
      EXPECT_EQ(lines[next++], text::Utf8ToGbk("  宝贝列表共 ") +
                                   std::to_string(text::ToInt(c.claimed)) +
                                   L(" 页，超过 1000 页，只下载前 1000 页！"))
          << c.claimed;
    }
    EXPECT_EQ(lines[next++], L("  宝贝页码从第 1 页到第  1000  页下载，总页码数是 1000 页！"))
        << c.claimed;
    std::size_t progress = 0;
    for (const std::string& line : lines) {
      if (ParseProgressLine(line, c.read)) ++progress;
    }
    EXPECT_EQ(progress, static_cast<std::size_t>(c.read)) << c.claimed;
  }
}

// ---- pages that cannot be fetched ------------------------------------------------------------

// A failure line: "  线程：" reader "  宝贝列表 第：  " page " /" total " 页下载失败！\r\n"; the
// page, or 0.
int FailedPageOf(const std::string& line) {
  std::size_t pos = 0;
  if (!Take(line, pos, text::Utf8ToGbk("  线程："))) return 0;
  const int reader = NumberAt(line, pos);
  if (reader < 1 || reader > kReaderCount) return 0;
  if (!Take(line, pos, text::Utf8ToGbk("  宝贝列表 第：  "))) return 0;
  const int page = NumberAt(line, pos);
  if (page < 1 || !Take(line, pos, " /")) return 0;
  if (NumberAt(line, pos) < 1 || !Take(line, pos, text::Utf8ToGbk(" 页下载失败！\r\n"))) return 0;
  return pos == line.size() ? page : 0;
}

struct UnfetchedCase {
  const char* what;
  CollectMode mode;
  std::string address;
  int pages;                        // the page count the listing pages claim
  std::set<int> dropped;            // listing pages answered with nothing (0: the first page)
  std::set<int> noLayout;           // listing pages that are read but hold no entry
  std::multiset<int> failureLines;  // the pages of the failure lines
  // rows is the list size after the add; unfetched is the job result's unfetchedPages.
  int rows;
  int unfetched;
};

TEST_F(ScriptedCollectorTest, APageThatCannotBeFetchedIsLoggedAndCounted) {
  // An item page with title T and offer id 77.
  const std::string item = text::Utf8ToGbk("<title>T</title>offer_id:\"77\",");
  // Traces: losing listing pages 2 and 5 of 7 writes two failure lines, leaves five rows and
  // counts two unfetched pages. Losing a shop's first page writes no failure line but still counts
  // one unfetched page. A search whose first page and page 1 are both lost writes one line for
  // page 1 and counts two. An item page that is read without an id is not counted as unfetched.
  const std::vector<UnfetchedCase> cases = {
      {"every page read", CollectMode::kShop, "http://s.1688.com/", 7, {}, {}, {}, 7, 0},
      {"two listing pages lost",
       CollectMode::kShop,
       "http://s.1688.com/",
       7,
       {2, 5},
       {},
       {2, 5},
       5,
       2},
      {"a page without entries is read all the same",
       CollectMode::kShop,
       "http://s.1688.com/",
       3,
       {},
       {2},
       {},
       2,
       0},
      {"a shop's first page lost", CollectMode::kShop, "http://s.1688.com/", 3, {0}, {}, {}, 0, 1},
      {"a search's first page and its one page lost",
       CollectMode::kList,
       "http://s.1688.com/x.htm?keywords=a",
       1,
       {0, 1},
       {},
       {1},
       0,
       2},
      {"an item page lost",
       CollectMode::kItem,
       "http://detail.1688.com/offer/77.html",
       0,
       {0},
       {},
       {},
       0,
       1},
      {"an item page read without an id",
       CollectMode::kItem,
       "http://detail.1688.com/offer/77.html",
       0,
       {},
       {0},
       {},
       0,
       0},
      {"an item page read",
       CollectMode::kItem,
       "http://detail.1688.com/offer/77.html",
       0,
       {},
       {},
       {},
       1,
       0},
  };
  for (const UnfetchedCase& c : cases) {
    const std::size_t before = ui.Lines().size();
    list.DeleteAllRows();
    // Captures c by reference; each case gets a fresh server, so the script always sees the
    // current case.
    Serve([&](const std::string& target) -> std::optional<std::string> {
      const int page = PageNumberOf(target);
      if (c.dropped.count(page) != 0) return std::nullopt;
      if (c.noLayout.count(page) != 0) return std::string("<html></html>");
      if (c.mode == CollectMode::kItem) return item;
      // Offer id 100 + page keeps every page's row distinct, the first page included.
      return ShopPage(std::to_string(c.pages), 100 + page);
    });
    // Only that the add started is required; the outcome differs from case to case and is not
    // checked here.
    ASSERT_TRUE(Add(c.mode, c.address).has_value()) << c.what;
    const std::vector<std::string> all = ui.Lines();
    std::multiset<int> failureLines;
    for (auto line = all.begin() + static_cast<std::ptrdiff_t>(before); line != all.end(); ++line) {
      if (const int page = FailedPageOf(*line)) failureLines.insert(page);
    }
    EXPECT_EQ(failureLines, c.failureLines) << c.what;
    EXPECT_EQ(list.RowCount(), c.rows) << c.what;
    EXPECT_EQ(collector.Result().unfetchedPages, c.unfetched) << c.what;
  }
}

}  // namespace
}  // namespace marrowfin::collect
