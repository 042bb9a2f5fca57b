// Speed of the GBK text primitives on page-sized and package-sized texts.
#include <benchmark/benchmark.h>
#include <string.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "text/gbk.h"
#include "text/text.h"

namespace {

using marrowfin::text::Text;

// A mostly Chinese item description with the markup and entities that the clean-up removes.
const char kParagraph[] =
    "<p>本店所售商品均为厂家直销，正品保证，支持七天无理由退换货。面料采用优质纯棉，"
    "透气舒适，做工精细，版型修身。&lt;br&gt;颜色：黑色、白色、灰色&amp;藏青色；"
    "尺码：S/M/L/XL/XXL。\r\n洗涤说明：建议手洗，水温不超过30度，不可漂白。"
    "&quot;温馨提示&quot;：由于拍摄光线不同，图片颜色可能与实物略有差异，请以实物为准。"
    "\\\"批发价格\\\"另议，欢迎来电咨询。\r\n</p>\"包邮\"";

// Repeats the GBK paragraph until bytes is reached, then trims to exactly bytes. Reserving one
// extra paragraph covers the last append's overshoot without a reallocation.
Text MakeText(size_t bytes) {
  const Text paragraph = marrowfin::text::Utf8ToGbk(kParagraph);
  Text text;
  text.reserve(bytes + paragraph.size());
  while (text.size() < bytes) text += paragraph;
  text.resize(bytes);
  return text;
}

const Text& TenMegabytes() {
  // Built once on first use, so its 10 MiB (10 << 20 = 10485760 bytes) is shared by the Find
  // benchmarks and is never built inside a timed loop.
  static const Text text = MakeText(10 << 20);
  return text;
}

// A Chinese needle whose characters all occur in the text, but never in this order.
const Text& AbsentNeedle() {
  static const Text needle = [] {
    Text n = marrowfin::text::Utf8ToGbk("颜色商品面料支持");
    // Aborts if the needle is found, so that every Find call, ours or memmem, scans the whole text
    // to the end.
    if (memmem(TenMegabytes().data(), TenMegabytes().size(), n.data(), n.size()) != nullptr) {
      std::abort();
    }
    return n;
  }();
  return needle;
}

void BM_FindOurs(benchmark::State& state) {
  const Text& text = TenMegabytes();
  const Text& needle = AbsentNeedle();
  for (auto _ : state) benchmark::DoNotOptimize(marrowfin::text::Find(text, needle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindOurs)->Name("BM_Find/ours")->Unit(benchmark::kMillisecond);

void BM_FindMemmem(benchmark::State& state) {
  const Text& text = TenMegabytes();
  const Text& needle = AbsentNeedle();
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(text.data(), text.size(), needle.data(), needle.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindMemmem)->Name("BM_Find/memmem")->Unit(benchmark::kMillisecond);

void BM_FindIgnoreCase(benchmark::State& state) {
  const Text& text = TenMegabytes();
  for (auto _ : state) {
    // kParagraph holds no img tag in any case, so each call also runs over all 10 MiB.
    benchmark::DoNotOptimize(marrowfin::text::Find(text, "<IMG SRC=\"", 1, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindIgnoreCase)->Name("BM_Find/ignore_case")->Unit(benchmark::kMillisecond);

// The description clean-up: a dozen passes, each over the whole text.
Text CleanDescription(const Text& text) {
  using marrowfin::text::ReplaceAll;
  // Order matters here. "&amp;lt;" holds no "&lt;", so it survives the earlier passes and becomes
  // "&lt;" at the "&amp;" pass. "&amp;nbsp;" becomes "&nbsp;" there and a space one pass later.
  // Each pass returns a new Text, so the chain costs about twelve full copies of the input.
  Text t = ReplaceAll(text, "\\\"", "\"\"");
  t = ReplaceAll(t, "&lt;", "<");
  t = ReplaceAll(t, "&gt;", ">");
  t = ReplaceAll(t, "&amp;", "&");
  t = ReplaceAll(t, "&quot;", "\"");
  t = ReplaceAll(t, "&nbsp;", " ");
  t = ReplaceAll(t, "\r", "");
  t = ReplaceAll(t, "\n", "");
  t = ReplaceAll(t, "\t", " ");
  t = ReplaceAll(t, "<P>", "<p>", true);
  // This runs after the passes that produce quotes, so those quotes are doubled too. A \" from the
  // first pass ends up as four quotes.
  t = ReplaceAll(t, "\"", "\"\"");
  // The comma pass comes last, so the commas it replaces include any left by the decoding above.
  t = ReplaceAll(t, ",", marrowfin::text::Utf8ToGbk("，"));
  return t;
}

void BM_ReplaceChain(benchmark::State& state, size_t bytes) {
  // The text is built once before the loop, so only the twelve passes are timed.
  const Text text = MakeText(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(CleanDescription(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_ReplaceChain, 1MB, size_t{1} << 20)
    ->Name("BM_ReplaceChain/1MB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplaceChain, 10MB, size_t{10} << 20)
    ->Name("BM_ReplaceChain/10MB")
    ->Unit(benchmark::kMillisecond);

void BM_Utf8ToGbk(benchmark::State& state) {
  // The input is the GBK text converted to UTF-8, so both directions convert the same content. CJK
  // characters take three bytes in UTF-8 and two in GBK, so this input is larger than its GBK
  // source.
  const std::string utf8 = marrowfin::text::GbkToUtf8(MakeText(1 << 20));
  // The same out string is passed on every round rather than a new one.
  std::string out;
  for (auto _ : state) {
    marrowfin::text::Utf8ToGbk(utf8, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is counted on the UTF-8 input, so it is not directly comparable with the
  // GBK-to-UTF-8 figure below, which counts GBK bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_Utf8ToGbk)->Name("BM_Gbk/utf8_to_gbk")->Unit(benchmark::kMicrosecond);

void BM_GbkToUtf8(benchmark::State& state) {
  const Text gbk = MakeText(1 << 20);
  std::string out;
  for (auto _ : state) {
    marrowfin::text::GbkToUtf8(gbk, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(gbk.size()));
}
BENCHMARK(BM_GbkToUtf8)->Name("BM_Gbk/gbk_to_utf8")->Unit(benchmark::kMicrosecond);

}  // namespace
