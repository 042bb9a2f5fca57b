// Loading one large offer answer with our reader (its UTF-8 to GBK conversion included) against
// three general XML parsers, and the workers' read-then-remove walk over its SKUs.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <tinyxml2.h>

#include <pugixml.hpp>
#include <string>

#include "api/xml_document.h"

namespace {

using marrowfin::api::XmlDocument;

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

// The SKU walk of the offer mapping: while a skuArray (and in it a children element) is left,
// read values through paths that go through its name, then remove it. readFields: every value
// the mapping reads (ten path queries per SKU entry); otherwise only the counts and removals.
void BM_WalkSkus(benchmark::State& state, bool readFields) {
  const std::string& answer = Answer();
  XmlDocument doc;
  const std::string sku = P("skuArray");
  const std::string children = P("skuArray/children");
  const std::string skuFields[] = {P("skuArray/fid"), P("skuArray/value"), P("skuArray/saleCount")};
  const std::string childFields[] = {
      P("skuArray/children/fid"),         P("skuArray/children/value"),
      P("skuArray/children/specId"),      P("skuArray/children/price"),
      P("skuArray/children/retailPrice"), P("skuArray/children/canBookCount"),
      P("skuArray/children/saleCount")};
  std::size_t entries = 0;
  std::size_t queries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    doc.LoadFromBytes(answer, true, true);
    state.ResumeTiming();
    std::size_t bytes = 0;
    while (doc.CountChildren(sku) != 0) {
      if (readFields) {
        for (const std::string& path : skuFields) bytes += doc.GetNodeText(path).size();
      }
      while (doc.CountChildren(children) != 0) {
        if (readFields) {
          for (const std::string& path : childFields) bytes += doc.GetNodeText(path).size();
          queries += std::size(childFields);
        }
        doc.RemoveNode(children);
        queries += 2;
        ++entries;
      }
      doc.RemoveNode(sku);
      queries += 3 + (readFields ? std::size(skuFields) : 0);
    }
    benchmark::DoNotOptimize(bytes);
  }
  if (entries != static_cast<std::size_t>(state.iterations()) * kSkus * kChildrenPerSku) {
    state.SkipWithError("walk missed entries");
  }
  state.counters["queries"] =
      benchmark::Counter(static_cast<double>(queries), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_WalkSkus, fields, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkSkus, entries, false)->Unit(benchmark::kMillisecond);

}  // namespace
