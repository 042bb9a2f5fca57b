// The packaging run's memory: 1000 items whose descriptions are 100 KB each, run through the
// whole pipeline (workers, description cleaning, main pictures, records, package file) with an
// in-process network that builds each answer when it is asked for. Reports the process's peak
// resident set; run it alone (--benchmark_filter=BM_PipelinePeakMemory) for a clean figure.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "itemlist/item_list.h"
#include "package/offer_record.h"
#include "pipeline/run_controller.h"
#include "ui/ui_services.h"

namespace {

using namespace marrowfin;

// A UI stub that counts log lines and records the summary's succeeded-item count. Both are atomic
// because the run may call these methods from threads other than the benchmark's, which reads them
// after the run goes idle.
class QuietUi final : public ui::UiServices {
 public:
  void ShowMessage(std::string_view, std::string_view, ui::MessageIcon) override {}
  void AppendLogLine(std::string_view) override { ++lines; }
  // Returning false keeps the description picture passes out of the run. The only downloads left
  // are each item's main pictures.
  bool DownloadDescriptionPicturesChecked() override { return false; }
  bool TaobaoSpaceOnlyChecked() override { return false; }
  // Only the second summary figure is kept; the benchmark checks it against the 1000 rows it
  // added.
  void ShowSummary(int, int succeededItems, int) override { succeeded = succeededItems; }
  std::atomic<long> lines{0};
  std::atomic<int> succeeded{0};
};

// A description of about kBytes of escaped HTML, different per offer.
std::string Details(const std::string& offerId, std::size_t bytes) {
  std::string details;
  // Whole paragraphs are appended until the size is reached, so the result overshoots by part of
  // one paragraph. The extra 200 bytes of reserve leave room for that last append.
  details.reserve(bytes + 200);
  while (details.size() < bytes) {
    details += "&lt;p style=&quot;color:red&quot;&gt;" + offerId +
               ", cotton &amp;nbsp;soft, washable &amp;mdash; 100%&lt;/p&gt;\r\n";
  }
  return details;
}

class GeneratedNetwork final : public pipeline::RunNetwork {
 public:
  pipeline::PageAnswer FetchPage(std::string_view url) override {
    const std::size_t at = url.find("offerId=");
    // Takes the text between "offerId=" (8 characters) and the next '&'. For example,
    // "...offerId=1000001&x" gives "1000001". With no '&', the length wraps to a huge value and
    // substr stops at the end of the url.
    const std::string offerId(url.substr(at + 8, url.find('&', at) - at - 8));
    // Each answer is built fresh on every call, so the network keeps no answers between calls. The
    // 100 KB details add about 100 MB of description text over 1000 items.
    std::string answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
        "<toReturn><subject>Item " +
        offerId + "</subject><amount>100</amount><productUnitWeight>0.5</productUnitWeight>" +
        "<retailPrice><amount>9.90</amount></retailPrice><details>" + Details(offerId, 100 * 1024) +
        "</details>";
    // Three imageList entries give each item three main pictures, and each one downloads as 20 KB.
    for (int k = 0; k < 3; ++k)
      answer += "<imageList><originalImageURI>http://p/" + offerId + "_" + std::to_string(k) +
                ".jpg</originalImageURI></imageList>";
    answer += "</toReturn></result></Result></Response></Responses></rsp>";
    return text::ToBytes(answer);
  }
  net::TransferResult DownloadBytes(std::string_view) override {
    return {text::Bytes(20 * 1024, 0xAB), net::TransferStatus::kCompleted};
  }
  void Cancel() override {}
};

void BM_PipelinePeakMemory(benchmark::State& state) {
  namespace fs = std::filesystem;
  // Naming the folder by process id keeps two bench processes from sharing it.
  const fs::path folder =
      fs::temp_directory_path() / ("marrowfin-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    QuietUi ui;
    itemlist::ItemList list;
    // The last argument runs from 1000001 to 1001000, so no two rows share it.
    for (int i = 1; i <= 1000; ++i)
      list.AppendRow("item", "9.90", "http://x", std::to_string(1000000 + i));
    api::CredentialPool pool = {{"1234567", "0123456789"}};
    pipeline::RunController controller(list, ui, pool);
    // The factory makes a new GeneratedNetwork each time the controller asks for one.
    controller.SetNetworkFactory([] { return std::make_unique<GeneratedNetwork>(); });
    controller.SetSaveTarget(pipeline::SaveTarget::FromPath((folder / "bench.csv").string()));
    controller.StartRun();
    // The summary count and the package file are read only after this returns.
    controller.WaitUntilIdle();
    if (ui.succeeded != 1000 || !controller.LastOutcome().packageWritten)
      state.SkipWithError("the run did not package every item");
    // With one iteration, this is the size of the single run's package.
    state.counters["package_mb"] =
        static_cast<double>(fs::file_size(folder / "bench.csv")) / (1024.0 * 1024.0);
  }
  fs::remove_all(folder);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. It is the peak of the
  // whole process, so any benchmark run earlier in the same process raises it.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// Real time is used because the work runs on the controller's threads, not the benchmark thread.
BENCHMARK(BM_PipelinePeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
