// The description stage of one item: cleaning the answer's details and both picture passes, with
// every download answered at once from memory. The pictures are written to a temporary folder,
// emptied between rounds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "itemlist/item_list.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/stages/description.h"
#include "settings/settings.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace {

using namespace marrowfin;

class QuietUi final : public ui::UiServices {
 public:
  void ShowMessage(std::string_view, std::string_view, ui::MessageIcon) override {}
  void AppendLogLine(std::string_view) override {}
  bool DownloadDescriptionPicturesChecked() override { return true; }
  bool TaobaoSpaceOnlyChecked() override { return false; }
  void ShowSummary(int, int, int) override {}
};

class MemoryNetwork final : public pipeline::RunNetwork {
 public:
  pipeline::PageAnswer FetchPage(std::string_view) override { return {}; }
  net::TransferResult DownloadBytes(std::string_view) override {
    return {m_picture, net::TransferStatus::kCompleted};
  }
  void Cancel() override {}

 private:
  const text::Bytes m_picture =
      text::ToBytes(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2000, 'j'));
};

// The details text of an answer (GBK) of about size bytes with pictures pictures: escaped HTML
// paragraphs, picture tags (one in four with "&amp;" in its query, one in four with CJK in its
// path) and a table background for every fifth picture.
std::string Details(std::size_t size, int pictures) {
  const std::string paragraph = text::Utf8ToGbk(
      "&lt;p&gt;&lt;span style=\"font-size:14px;\"&gt;优质面料,做工精细&amp;nbsp;厂家直销,"
      "欢迎选购 &amp;ldquo;七天退换&amp;rdquo;&amp;hellip;&lt;/span&gt;&lt;/p&gt;\r\n");
  std::string out;
  out.reserve(size + 256);
  const std::size_t between = size / static_cast<std::size_t>(pictures + 1);
  for (int k = 0; k < pictures; ++k) {
    while (out.size() < between * static_cast<std::size_t>(k + 1)) out += paragraph;
    const std::string id = std::to_string(100000 + k);
    if (k % 5 == 4) {
      out += "&lt;table&gt;&lt;tr&gt;&lt;td background=\"http://img01.taobaocdn.com/bg" + id +
             ".gif\"&gt;&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;";
    } else if (k % 4 == 1) {
      out += "&lt;IMG src=\"http://img02.taobaocdn.com/bao/T2" + id +
             ".jpg?size=750&amp;amp;q=90\" align=\"absmiddle\"&gt;";
    } else if (k % 4 == 2) {
      out += "&lt;img src=\"http://img.china.alicdn.com/ibank/" + text::Utf8ToGbk("细节图") + id +
             ".jpg\"&gt;";
    } else {
      out += "&lt;IMG src=\"http://img01.taobaocdn.com/imgextra/T1" + id + ".jpg\"&gt;";
    }
  }
  while (out.size() < size) out += paragraph;
  return out;
}

void BM_Description(benchmark::State& state, std::size_t size, int pictures) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("marrowfin-bench-desc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "pkg");
  itemlist::ItemList list;
  api::CredentialPool pool;
  QuietUi ui;
  pipeline::RunContext::Services services;
  services.itemList = &list;
  services.ui = &ui;
  services.credentials = &pool;
  services.choices.failedPictureMode = pipeline::FailedPictureMode::kRetryThenDelete;
  const std::string packagePath = text::PathToGbk(folder / "pkg.csv");
  services.saveTarget = pipeline::SaveTarget::FromPath(packagePath);
  pipeline::RunContext run(services, std::make_unique<MemoryNetwork>());
  run.counters().totalItems = 1;
  pipeline::WorkerContext worker(run, 1);
  worker.itemNumber = 1;

  const std::string details = Details(size, pictures);
  for (auto _ : state) {
    package::OfferRecord record;
    record.title = text::Utf8ToGbk("女装 T恤 A100");
    record.description = pipeline::CleanDescription(details);
    pipeline::ProcessDescriptionPictures(worker, record);
    benchmark::DoNotOptimize(record.description.data());
    // Each item of a run writes new files; replacing last round's files would measure the file
    // system's flush on rename instead.
    state.PauseTiming();
    std::filesystem::remove_all(folder / "pkg");
    std::filesystem::create_directories(folder / "pkg");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(details.size()));
  std::filesystem::remove_all(folder);
}

BENCHMARK_CAPTURE(BM_Description, 200KB, 200 * 1024, 50)->Unit(benchmark::kMillisecond);
// Ten times the text with the same pictures, and with ten times the pictures as well.
BENCHMARK_CAPTURE(BM_Description, 2MB, 2048 * 1024, 50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Description, 2MB_500pictures, 2048 * 1024, 500)->Unit(benchmark::kMillisecond);

}  // namespace
