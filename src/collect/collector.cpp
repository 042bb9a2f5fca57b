#include "collect/collector.h"

#include <cmath>
#include <string>
#include <utility>

#include "api/endpoints.h"
#include "collect/listing_scanner.h"
#include "itemlist/item_list.h"
#include "net/page_fetcher.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::collect {
namespace {

// A page count counts as none when the number it begins with is zero.
bool IsZero(std::string_view number) { return std::fabs(text::ToNumber(number)) <= 1e-7; }

}  // namespace

Collector::Collector(itemlist::ItemList& list, ui::UiServices& ui) : m_list(list), m_ui(ui) {}

Collector::~Collector() { Stop(); }

AddStart Collector::AddToList(CollectMode mode, std::string_view typed, DoneCallback done) {
  // Blanks around an address (a pasted line, a tab) are no part of it: it is classified, fetched
  // and stored without them.
  const text::Text address = TrimAddress(typed);
  if (address.empty()) return AddStart::kIgnored;
  std::vector<std::thread> ended;
  bool busy = false;
  {
    std::lock_guard lock(m_threadsMutex);
    busy = m_running > 0;
    if (!busy) ended.swap(m_threads);
  }
  if (busy) {
    if (mode == CollectMode::kNone) return AddStart::kIgnored;
    // Starting over would reset the job under the readers of the running one.
    Log(GBK("  上一次添加的宝贝还在读取中，请等读取完成后再添加！"));
    return AddStart::kRefused;
  }
  // Every one of these has ended already; joining only collects them.
  for (std::thread& thread : ended) thread.join();
  {
    std::lock_guard lock(m_jobMutex);
    m_job.listKey.clear();
    m_job.listKind = kNoListKind;
  }
  if (mode == CollectMode::kNone) return AddStart::kIgnored;

  m_unfetchedPages = 0;
  m_alreadyListed = 0;
  std::lock_guard lock(m_threadsMutex);
  ++m_running;
  m_threads.emplace_back(&Collector::RunAdd, this, mode, address, std::move(done));
  return AddStart::kStarted;
}

bool Collector::Busy() const {
  std::lock_guard lock(m_threadsMutex);
  return m_running > 0;
}

bool Collector::WaitUntilIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_threadsMutex);
  return m_idle.wait_for(lock, timeout, [this] { return m_running == 0; });
}

void Collector::WaitUntilIdle() const {
  std::unique_lock lock(m_threadsMutex);
  m_idle.wait(lock, [this] { return m_running == 0; });
}

void Collector::Stop() {
  m_stopping = true;
  m_cancel.Cancel();
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(m_threadsMutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
    threads.swap(m_threads);
  }
  for (std::thread& thread : threads) thread.join();
  m_cancel.Reset();
  m_stopping = false;
}

CollectJob Collector::Job() const {
  std::lock_guard lock(m_jobMutex);
  return m_job;
}

CollectResult Collector::Result() const { return {m_unfetchedPages.load()}; }

void Collector::RunAdd(CollectMode mode, text::Text address, DoneCallback done) {
  AddOutcome outcome = AddOutcome::kNotFound;
  switch (mode) {
    case CollectMode::kItem:
      outcome = AddItem(address);
      break;
    case CollectMode::kShop:
      outcome = AddShop(address);
      break;
    case CollectMode::kList:
      outcome = AddListing(address);
      break;
    case CollectMode::kNone:
      break;
  }
  if (done) done(outcome);
  ThreadEnded();
}

AddOutcome Collector::AddItem(const text::Text& address) {
  const text::Text page = FetchPage(address);
  if (m_stopping) return AddOutcome::kStopped;
  if (page.empty()) CountUnfetched();
  const text::Text id = text::TextBetween(page, "offer_id:\"", "\",");
  text::Text name;
  if (!text::Trim(id).empty()) {
    name = text::TextBetween(page, "<title>", "</title>");
    if (name.empty()) name = text::TextBetween(page, "<title >", "</title>");
  }
  if (text::Trim(id).empty() || text::Trim(name).empty()) {
    Log(GBK("  地址输入不正确，未识别到宝贝！"));
    return AddOutcome::kNotFound;
  }
  // An offer goes into the list once; a row without id never stands for one already there.
  if (m_list.AppendNewOffers({itemlist::ItemRow{name, "", address, id}}) > 0) {
    LogAlreadyListed(1);
    return AddOutcome::kAlreadyListed;
  }
  m_list.UpdateCountLabel();
  return AddOutcome::kItemAdded;
}

AddOutcome Collector::AddShop(const text::Text& address) {
  const text::Text host = HostOf(address);
  {
    std::lock_guard lock(m_jobMutex);
    m_job.host = host;
  }
  const api::EndpointConfig& endpoints = api::Endpoints();
  if (host.empty() || host == endpoints.detailHost1688 || host == endpoints.detailHostTmall) {
    Log(GBK("  店铺地址输入不正确，未识别到宝贝！"));
    return AddOutcome::kNotFound;
  }
  // Whatever path was typed, a shop is read from its first offer list page.
  const text::Text page = FetchPage("http://" + host + "/page/offerlist.htm");
  if (m_stopping) return AddOutcome::kStopped;
  // An empty page is reported and then read like any other: it yields no page count.
  if (page.empty()) {
    Log(GBK("  店铺地址输入不正确，未识别到宝贝！"));
    CountUnfetched();
  }
  Log(GBK("  共搜索到：") + OfferCountText(page) + GBK(" 个商品"));
  const text::Text pages = PageCountText(page);
  if (IsZero(pages)) {
    Log(GBK("  该分类未识别到宝贝！"));
    return AddOutcome::kNotFound;
  }
  return StartReaders(CollectMode::kShop, pages);
}

AddOutcome Collector::AddListing(const text::Text& address) {
  const ListAddress listAddress = ClassifyListAddress(address);
  {
    std::lock_guard lock(m_jobMutex);
    m_job.listKind = listAddress.listKind;
    m_job.listKey = listAddress.listKey;
  }
  if (listAddress.listKey.empty()) {
    Log(GBK("  分类地址输入不正确，未识别到宝贝！"));
    return AddOutcome::kNotFound;
  }
  const text::Text page = FetchPage(address);
  if (m_stopping) return AddOutcome::kStopped;
  if (page.empty()) {
    Log(GBK("  店铺地址输入不正确，未识别到宝贝！1"));
    CountUnfetched();
  }
  {
    std::lock_guard lock(m_jobMutex);
    m_job.host = HostOf(address);
  }
  const text::Text count = OfferCountText(page);
  text::Text searchCount;
  if (count.empty()) {
    searchCount = SearchCountText(page);
    Log(GBK("  共搜索到：") + searchCount + GBK(" 个商品"));
  } else {
    Log(GBK("  共搜索到：") + count + GBK(" 个商品"));
  }
  text::Text pages = PageCountText(page);
  if (IsZero(pages) && searchCount == "0") {
    Log(GBK("  该分类未识别到宝贝！"));
    return AddOutcome::kNotFound;
  }
  // A search that fits on one page shows no page count.
  if (IsZero(pages)) pages = "1";
  return StartReaders(CollectMode::kList, pages);
}

AddOutcome Collector::StartReaders(CollectMode mode, const text::Text& claimedPages) {
  int totalPages = text::ToInt(claimedPages);
  text::Text pages = claimedPages;
  // A page count beyond any real listing (a broken or hostile page) would keep the readers
  // busy for ever.
  if (totalPages > kMaxListingPages) {
    const std::string most = std::to_string(kMaxListingPages);
    Log(GBK("  宝贝列表共 ") + std::to_string(totalPages) + GBK(" 页，超过 ") + most +
        GBK(" 页，只下载前 ") + most + GBK(" 页！"));
    totalPages = kMaxListingPages;
    pages = most;
  }
  Log(GBK("  宝贝页码从第 1 页到第  ") + pages + GBK("  页下载，总页码数是 ") + pages +
      GBK(" 页！"));
  {
    std::lock_guard lock(m_jobMutex);
    m_job.totalPages = totalPages;
    m_job.nextPage = 0;
    m_job.mode = mode;
  }
  std::lock_guard lock(m_threadsMutex);
  if (m_stopping) return AddOutcome::kStopped;
  // Counted before this add thread ends, so that the collector never looks idle in between.
  m_running += kReaderCount;
  m_readersLeft = kReaderCount;
  for (int reader = 1; reader <= kReaderCount; ++reader) {
    m_threads.emplace_back(&Collector::RunPageReader, this, reader);
  }
  return AddOutcome::kReadersStarted;
}

void Collector::RunPageReader(int readerNumber) {
  ListingScanner scanner;
  ListingTarget target;
  int totalPages = 0;
  {
    std::lock_guard lock(m_jobMutex);
    target = {m_job.mode, m_job.host, m_job.listKind, m_job.listKey};
    totalPages = m_job.totalPages;
  }
  const text::Text taobaoItemHost = api::Endpoints().taobaoItemHost;
  const std::string reader = std::to_string(readerNumber);
  while (!m_stopping) {
    const int pageNumber = ClaimPage();
    if (pageNumber == 0) break;
    const text::Text pageText = FetchPage(ListingPageAddress(target, pageNumber));
    if (m_stopping) break;
    Log(GBK("  线程：") + reader + GBK("  正在读取宝贝列表 第：  ") + std::to_string(pageNumber) +
        " /" + std::to_string(totalPages) + GBK(" 页"));
    if (pageText.empty()) {
      Log(GBK("  线程：") + reader + GBK("  宝贝列表 第：  ") + std::to_string(pageNumber) + " /" +
          std::to_string(totalPages) + GBK(" 页下载失败！"));
      CountUnfetched();
    }
    const ListingScan scan = scanner.Scan(pageText, taobaoItemHost);
    // Offers already listed (a shop added twice, a listing that overlaps one added before) are
    // left out; the last reader says how many.
    m_alreadyListed += m_list.AppendNewOffers(scan.rows);
    Log(GBK("  线程：") + reader + GBK("  读取成功，成功提取了：  ") +
        std::to_string(m_list.RowCount()) + GBK("  个宝贝"));
    m_list.UpdateCountLabel();
    // The claim counter, not the pages finished: every reader that finishes a page after the
    // last claim writes the closing line.
    bool allClaimed = false;
    {
      std::lock_guard lock(m_jobMutex);
      allClaimed = m_job.nextPage == m_job.totalPages;
    }
    if (allClaimed) {
      Log(GBK("  宝贝下载完成 【共提取了：  ") + std::to_string(m_list.RowCount()) +
          GBK("  个宝贝】"));
    }
  }
  if (--m_readersLeft == 0 && !m_stopping) LogAlreadyListed(m_alreadyListed.load());
  ThreadEnded();
}

void Collector::LogAlreadyListed(int leftOut) {
  if (leftOut > 0) Log(GBK("  已在列表中：") + std::to_string(leftOut) + GBK(" 个"));
}

int Collector::ClaimPage() {
  std::lock_guard lock(m_jobMutex);
  if (m_job.nextPage >= m_job.totalPages) return 0;
  return ++m_job.nextPage;
}

text::Text Collector::FetchPage(const text::Text& address) {
  net::HttpRequestSpec spec;
  spec.url = address;
  return text::PageText(net::PageFetcher::Fetch(spec, &m_cancel).body);
}

void Collector::CountUnfetched() { ++m_unfetchedPages; }

void Collector::Log(std::string_view message) { m_ui.AppendLogLine(text::LogLine(message)); }

void Collector::ThreadEnded() {
  std::lock_guard lock(m_threadsMutex);
  --m_running;
  m_idle.notify_all();
}

}  // namespace marrowfin::collect
