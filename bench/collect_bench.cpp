// Speed of the listing-page scan: generated pages of each layout, read as the page readers read
// them (the layouts tried in order until one matches). A page of the fourth layout first runs
// the three failing layouts over the whole page. The "nearmiss" page holds fourth-layout entries
// whose links lack the target attribute: every layout fails, the fourth only at the end of each
// entry, which is where a lazy group left to itself would scan on to the end of the page.
#include <benchmark/benchmark.h>

#include <string>

#include "collect/listing_scanner.h"
#include "text/gbk.h"

namespace {

using marrowfin::collect::ListingScanner;
using marrowfin::collect::PageLayout;

constexpr const char* kPageNames[] = {"ordinary", "wangpu", "shopstreet", "newtmall", "nearmiss"};
constexpr int kNearMiss = 4;

// One listing entry as the marketplace writes it in each layout.
std::string Entry(PageLayout layout, int n) {
  const std::string id = std::to_string(520000000 + n);
  const std::string name = "2014春装新款韩版修身长袖T恤女 纯棉打底衫 款号" + std::to_string(n);
  const std::string price = std::to_string(10 + n % 90) + ".50";
  const std::string thumb = "http://img.china.alibaba.com/img/ibank/2014/" + id + ".summ.jpg";
  switch (layout) {
    case PageLayout::kOrdinary:
      return "<li class=\"offer-item\">\n<div class=\"image\">\n\t<a href=\"http://detail.1688.com/"
             "offer/" +
             id + ".html\" title=\"" + name + "\" target=\"_blank\">\n\t\t<img src=\"" + thumb +
             "\" alt=\"" + name +
             "\"></a>\n</div>\n<div class=\"price\"><span class=\"yen\">&yen;</span>\n"
             "        \t<em>" +
             price + "</em></div>\n</li>\n";
    case PageLayout::kWangpu:
      return "<div class=\"item\">\n<div class=\"photo\"><a href=\"http://item.taobao.com/"
             "item.htm?id=" +
             id + "\"><img src=\"" + thumb +
             "\"></a></div>\n<div class=\"detail\">\n<a class=\"item-name\" "
             "href=\"http://item.taobao.com/item.htm?id=" +
             id + "\" target=\"_blank\">" + name +
             "</a>\n<div class=\"attribute\"><span class=\"c-price\">" + price +
             "</span></div>\n</div>\n</div>\n";
    case PageLayout::kShopStreet:
      return "<div class=\"item\">\n<a title=\"" + name +
             "\"  href=\"http://item.taobao.com/item.htm?id=" + id +
             "\" target=\"_blank\"><img src=\"" + thumb + "\"></a>\n<div class=\"price\"><strong>" +
             price + " 元</strong></div>\n</div>\n";
    case PageLayout::kNewTmall: {
      const std::string link =
          "http://detail.tmall.com/item.htm?id=" + id + "&rn=" + std::to_string(4000 + n * 7);
      return "<dl class=\"item\">\n<dt class=\"photo\"><a href=\"" + link + "\"><img src=\"" +
             thumb + "\"></a></dt>\n<dd class=\"detail\">\n<a class=\"item-name\" data-spm=\"d" +
             std::to_string(n) + "\" href=\"" + link + "\" target=\"_blank\">" + name +
             "</a>\n<div class=\"attribute\"><span class=\"c-price\">" + price +
             "</span></div>\n</dd>\n</dl>\n";
    }
  }
  return {};
}

// A GBK page of about bytes bytes of the kind (a layout, or kNearMiss).
std::string MakePage(int kind, std::size_t bytes) {
  const auto layout = kind == kNearMiss ? PageLayout::kNewTmall : static_cast<PageLayout>(kind);
  std::string utf8 =
      "<!DOCTYPE html>\n<html>\n<head>\n<title>店铺 - 供应产品</title>\n</head>\n<body>\n"
      "<div class=\"offer-list\">\n";
  std::string page = marrowfin::text::Utf8ToGbk(utf8);
  for (int n = 0; page.size() < bytes; ++n) {
    std::string entry = Entry(layout, n);
    if (kind == kNearMiss) {
      for (std::size_t p; (p = entry.find(" target=\"_blank\"")) != std::string::npos;) {
        entry.erase(p, 16);
      }
    }
    page += marrowfin::text::Utf8ToGbk(entry);
  }
  page += "</div>\n</body>\n</html>\n";
  return page;
}

void BM_ListingScan(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(1)) << 20;
  const std::string page = MakePage(static_cast<int>(state.range(0)), bytes);
  ListingScanner scanner;
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto scan = scanner.Scan(page, "item.taobao.com");
    rows = scan.rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.SetLabel(std::string(kPageNames[state.range(0)]) + " " + std::to_string(state.range(1)) +
                 "MB, " + std::to_string(rows) + " rows");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ListingScan)
    ->ArgNames({"page", "MB"})
    ->ArgsProduct({{0, 1, 2, 3, kNearMiss}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
