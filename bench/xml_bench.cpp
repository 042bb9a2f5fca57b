// Loading one large offer answer with our reader (its UTF-8 to GBK conversion included) against
// three general XML parsers, and the workers' read-then-remove walk over its SKUs, through paths
// and through node handles.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <time.h>
#include <tinyxml2.h>

#include <chrono>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "api/xml_document.h"

namespace {

using marrowfin::api::XmlDocument;
using marrowfin::api::XmlNodeHandle;

constexpr int kSkus = 500;
constexpr int kChildrenPerSku = 4;
constexpr int kImages = 20;
constexpr std::size_t kDescriptionBytes = 200 * 1024;
constexpr std::size_t kAnswerBytes = 1024 * 1024;
constexpr const char* kBase = "rsp/Responses/Response/Result/result/toReturn/";

void Field(std::string& out, const char* indent, const char* name, const std::string& value) {
  out += indent;
  out += '<';
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += ">\n";
}

// A UTF-8 answer of about 1 MB shaped like the marketplace's: an escaped HTML description of
// 200 KB, 20 imageList, 500 skuArray with 4 children each.
std::string MakeAnswer() {
  std::string description;
  const std::string paragraph =
      "&lt;p&gt;&lt;img src=&quot;http://img.china.alibaba.com/img/ibank/2014/d.jpg&quot; "
      "/&gt;纯棉面料，透气舒适，做工精细 &amp;nbsp;&lt;/p&gt;";
  while (description.size() < kDescriptionBytes) description += paragraph;

  std::string body;
  const char* f = "          ";
  Field(body, f, "offerId", "1039184710");
  Field(body, f, "subject", "2014新款 韩版纯棉T恤 短袖男女款");
  Field(body, f, "amount", "5000");
  Field(body, f, "unit", "件");
  Field(body, f, "details", description);
  for (int i = 0; i < kImages; ++i) {
    body += std::string(f) + "<imageList>\n";
    Field(body, "            ", "originalImageURI",
          "http://img.china.alibaba.com/img/ibank/2014/" + std::to_string(i) + "/img.jpg");
    body += std::string(f) + "</imageList>\n";
  }
  for (int s = 0; s < kSkus; ++s) {
    body += std::string(f) + "<skuArray>\n";
    Field(body, "            ", "fid", "3216");
    Field(body, "            ", "value", "颜色" + std::to_string(s));
    for (int c = 0; c < kChildrenPerSku; ++c) {
      body += "            <children>\n";
      const char* g = "              ";
      Field(body, g, "fid", "450");
      Field(body, g, "value", "尺码" + std::to_string(c));
      Field(body, g, "specId", "b5e1d" + std::to_string(s * 10 + c));
      Field(body, g, "price", "12.50");
      Field(body, g, "retailPrice", "25.00");
      Field(body, g, "canBookCount", std::to_string(100 + c));
      Field(body, g, "saleCount", std::to_string(c));
      body += "            </children>\n";
    }
    body += std::string(f) + "</skuArray>\n";
  }

  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsp>\n<Responses>\n<Response>\n<Result>\n"
      "<result>\n<toReturn>\n";
  const std::string tail = "</toReturn>\n</result>\n</Result>\n</Response>\n</Responses>\n</rsp>\n";
  // Feature entries fill it up to the size.
  for (int i = 0; head.size() + body.size() + tail.size() < kAnswerBytes; ++i) {
    body += std::string(f) + "<productFeatureList>\n";
    Field(body, "            ", "fid", std::to_string(1000 + i));
    Field(body, "            ", "name", "属性" + std::to_string(i));
    Field(body, "            ", "value", "其他");
    body += std::string(f) + "</productFeatureList>\n";
  }
  return head + body + tail;
}

const std::string& Answer() {
  static const std::string answer = MakeAnswer();
  return answer;
}

enum class Parser { kOurs, kPugixml, kTinyxml2, kLibxml2 };

void BM_XmlLoad(benchmark::State& state, Parser parser) {
  const std::string& answer = Answer();
  // One document per parser for the whole run, as a worker keeps one for answer after answer.
  XmlDocument ours;
  pugi::xml_document pugi;
  tinyxml2::XMLDocument tiny;
  for (auto _ : state) {
    switch (parser) {
      case Parser::kOurs:
        if (!ours.LoadFromBytes(answer, true, true)) state.SkipWithError("ours failed");
        break;
      case Parser::kPugixml:
        if (!pugi.load_buffer(answer.data(), answer.size())) state.SkipWithError("pugixml failed");
        break;
      case Parser::kTinyxml2:
        if (tiny.Parse(answer.data(), answer.size()) != tinyxml2::XML_SUCCESS) {
          state.SkipWithError("tinyxml2 failed");
        }
        break;
      case Parser::kLibxml2: {
        xmlDocPtr doc = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr,
                                      nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
        if (doc == nullptr) state.SkipWithError("libxml2 failed");
        xmlFreeDoc(doc);
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK_CAPTURE(BM_XmlLoad, ours, Parser::kOurs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlLoad, pugixml, Parser::kPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlLoad, tinyxml2, Parser::kTinyxml2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlLoad, libxml2, Parser::kLibxml2)->Unit(benchmark::kMillisecond);

std::string P(const char* tail) { return std::string(kBase) + tail; }

// The offer mapping's SKU walk: while a skuArray (and in it a children element) is left, read the
// values the mapping reads, then remove it. Both return the bytes read and count the entries.

// Through paths, as every query used to go: ten path queries per SKU entry.
std::size_t WalkSkusByPaths(XmlDocument& doc, std::size_t& entries) {
  static const std::string sku = P("skuArray");
  static const std::string children = P("skuArray/children");
  static const std::string skuFields[] = {P("skuArray/fid"), P("skuArray/value"),
                                          P("skuArray/saleCount")};
  static const std::string childFields[] = {
      P("skuArray/children/fid"),         P("skuArray/children/value"),
      P("skuArray/children/specId"),      P("skuArray/children/price"),
      P("skuArray/children/retailPrice"), P("skuArray/children/canBookCount"),
      P("skuArray/children/saleCount")};
  std::size_t bytes = 0;
  while (doc.CountChildren(sku) != 0) {
    for (const std::string& path : skuFields) bytes += doc.GetNodeText(path).size();
    while (doc.CountChildren(children) != 0) {
      for (const std::string& path : childFields) bytes += doc.GetNodeText(path).size();
      doc.RemoveNode(children);
      ++entries;
    }
    doc.RemoveNode(sku);
  }
  return bytes;
}

// Through node handles, as the mapping walks the SKUs.
std::size_t WalkSkusByHandles(XmlDocument& doc, std::size_t& entries) {
  constexpr std::string_view kChildFields[] = {"fid",         "value",        "specId",   "price",
                                               "retailPrice", "canBookCount", "saleCount"};
  std::size_t bytes = 0;
  const XmlNodeHandle offer = doc.Select("rsp/Responses/Response/Result/result/toReturn");
  for (XmlNodeHandle sku = offer.Child("skuArray"); sku.ChildCount() != 0;) {
    bytes += sku.Child("fid").Text().size() + sku.Child("value").Text().size();
    for (XmlNodeHandle child = sku.Child("children"); child.ChildCount() != 0;) {
      for (std::string_view field : kChildFields) bytes += child.Child(field).Text().size();
      const XmlNodeHandle next = child.NextSibling("children");
      doc.RemoveNode(child);
      child = next;
      ++entries;
    }
    bytes += sku.Child("saleCount").Text().size();
    const XmlNodeHandle next = sku.NextSibling("skuArray");
    doc.RemoveNode(sku);
    sku = next;
  }
  return bytes;
}

enum class Route { kPaths, kHandles };

void BM_WalkSkus(benchmark::State& state, Route route) {
  const std::string& answer = Answer();
  XmlDocument doc;
  std::size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    doc.LoadFromBytes(answer, true, true);
    state.ResumeTiming();
    benchmark::DoNotOptimize(route == Route::kPaths ? WalkSkusByPaths(doc, entries)
                                                    : WalkSkusByHandles(doc, entries));
  }
  if (entries != static_cast<std::size_t>(state.iterations()) * kSkus * kChildrenPerSku) {
    state.SkipWithError("walk missed entries");
  }
}
BENCHMARK_CAPTURE(BM_WalkSkus, paths, Route::kPaths)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkSkus, handles, Route::kHandles)->Unit(benchmark::kMillisecond);

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The two figures the reader is held to, measured side by side in every iteration so that a busy
// machine slows all three alike: the SKU walk through handles against a load of the same answer
// (goal: at most 0.3), and that load against pugixml's (goal: at most 2).
void BM_XmlRatios(benchmark::State& state) {
  const std::string& answer = Answer();
  XmlDocument ours;
  pugi::xml_document pugi;
  std::chrono::nanoseconds load{};
  std::chrono::nanoseconds walk{};
  std::chrono::nanoseconds pugixmlLoad{};
  std::size_t entries = 0;
  for (auto _ : state) {
    const auto start = ThreadCpuTime();
    if (!ours.LoadFromBytes(answer, true, true)) state.SkipWithError("ours failed");
    const auto loaded = ThreadCpuTime();
    benchmark::DoNotOptimize(WalkSkusByHandles(ours, entries));
    const auto walked = ThreadCpuTime();
    if (!pugi.load_buffer(answer.data(), answer.size())) state.SkipWithError("pugixml failed");
    const auto end = ThreadCpuTime();
    load += loaded - start;
    walk += walked - loaded;
    pugixmlLoad += end - walked;
  }
  if (entries != static_cast<std::size_t>(state.iterations()) * kSkus * kChildrenPerSku) {
    state.SkipWithError("walk missed entries");
  }
  const auto ratio = [](std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    return b.count() == 0 ? 0.0 : static_cast<double>(a.count()) / static_cast<double>(b.count());
  };
  state.counters["walk/load"] = ratio(walk, load);
  state.counters["load/pugixml"] = ratio(load, pugixmlLoad);
}
BENCHMARK(BM_XmlRatios)->Unit(benchmark::kMillisecond);

}  // namespace
