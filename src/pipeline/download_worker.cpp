#include "pipeline/download_worker.h"

#include <string>

#include "api/offer_request.h"
#include "itemlist/item_list.h"
#include "pipeline/assistant_package.h"
#include "pipeline/description.h"
#include "pipeline/main_pictures.h"
#include "pipeline/offer_extract.h"
#include "pipeline/run_context.h"
#include "pipeline/taobao_package.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

Text Num(int value) { return std::to_string(value); }

class Worker {
 public:
  Worker(RunContext& run, int workerNumber)
      : m_run(run),
        m_state(run, workerNumber),
        m_total(run.counters().totalItems.load()),
        m_w(Num(workerNumber)) {}

  void Run() {
    RunCounters& counters = m_run.counters();
    while (counters.claimedItems.load() < m_total) {
      const api::ApiCredential credential =
          m_state.rotation.SelectNextCredential(m_run.credentials());
      int claimed = 0;
      if (!m_run.Act([&] { claimed = counters.claimedItems.fetch_add(1) + 1; })) return;
      // Another worker took the last item between the test above and the claim.
      if (claimed > m_total) break;
      m_state.itemNumber = claimed;
      if (!ProcessItem(credential)) return;
    }
    int finished = 0;
    if (!m_run.Act([&] { finished = counters.finishedWorkers.fetch_add(1) + 1; })) return;
    if (finished == kWorkerCount) Complete();
  }

 private:
  // n/total as the log lines write it.
  Text Of() const { return Num(m_state.itemNumber) + "/" + Num(m_total); }

  void Request(std::string_view offerId, const api::ApiCredential& credential) {
    const text::Bytes answer =
        m_run.network().FetchPage(api::BuildOfferRequestUrl(offerId, credential));
    m_state.document.LoadFromBytes(std::span<const unsigned char>(answer), true, true);
  }

  // False when the run was stopped: the worker then ends at once.
  bool ProcessItem(api::ApiCredential credential) {
    const int row = m_state.itemNumber - 1;
    const Text offerId = m_run.itemList().GetCellText(row, itemlist::kOfferIdColumn);
    const Text name = m_run.itemList().GetCellText(row, itemlist::kNameColumn);
    const int credentialCount = static_cast<int>(m_run.credentials().size());
    const Text n = Num(m_state.itemNumber);

    if (!Log(GBK("线程：") + m_w + GBK("  开始下载 第：") + Of() + GBK(" 个宝贝:") + name))
      return false;
    Request(offerId, credential);
    for (int retryCount = 0; !m_state.document.GetNodeText("@1/msg").empty();) {
      credential = m_state.rotation.SelectNextCredential(m_run.credentials());
      ++retryCount;
      Request(offerId, credential);
      if (!Log(GBK("线程：") + m_w + GBK("  第") + n + GBK("个宝贝下载失败！正在重试！")))
        return false;
      // ">=" rather than "==": an empty pool must not retry for ever.
      if (retryCount >= credentialCount) {
        if (!Log(GBK("线程：") + m_w + GBK("  第") + n +
                 GBK("个宝贝下载失败！####################请联系工具开始页下方的在线客服！")))
          return false;
        m_state.rotation.Reset();
        break;
      }
    }

    if (!Log(GBK("线程：") + m_w + GBK("  开始获取 第：") + Of() + GBK(" 个宝贝   基本信息！")))
      return false;
    OfferRecord record = ExtractOffer(m_state.document, m_run.PackageType());
    record.offerId = offerId;
    if (!Log(GBK("线程：") + m_w + GBK("  获取成功 第：") + Of() + GBK(" 个宝贝   基本信息！")))
      return false;

    if (!Log(GBK("线程：") + m_w + GBK("  开始获取 第：") + Of() + GBK("  个宝贝   描述信息！")))
      return false;
    record.description =
        CleanDescription(m_state.document.GetNodeText(Text(kOfferBasePath) + "details"));
    if (!Log(GBK("线程：") + m_w + GBK("  成功获取 第：") + Of() + GBK("  个宝贝   描述信息！")))
      return false;
    if (!ProcessDescriptionPictures(m_state, record)) return false;

    if (!Log(GBK("  开始下载 第：") + Of() + GBK("  个宝贝   宝贝主图数据！"))) return false;
    if (!SaveMainPictures(m_state, record)) return false;
    if (!Log(GBK("  下载完毕 第：") + Of() + GBK("  个宝贝   宝贝主图数据！"))) return false;

    const Text formatted =
        record.title.empty() ? Text() : FormatPackageRecord(m_run.PackageType(), record);
    if (!formatted.empty()) {
      RunCounters& counters = m_run.counters();
      const bool ok = m_run.Act([&] {
        std::lock_guard lock(counters.recordMutex);
        if (counters.packageBody.Append(formatted)) counters.succeededItems.fetch_add(1);
      });
      if (!ok) return false;
    }
    return Log(GBK(" 线程：") + m_w + GBK(" 第：") + Of() + GBK(" 个宝贝 下载完成！"));
  }

  bool Log(std::string_view message) { return m_run.Log(message); }

  void Complete() {
    RunCounters& counters = m_run.counters();
    RunOutcome outcome;
    const bool ran = m_run.Act([&] {
      ui::UiServices& ui = m_run.ui();
      outcome.completed = true;
      outcome.totalItems = m_total;
      {
        std::lock_guard lock(counters.recordMutex);
        outcome.succeededItems = counters.succeededItems.load();
      }
      outcome.failedItems = m_total - outcome.succeededItems;
      counters.failedItems.store(outcome.failedItems);
      ui.AppendLogLine(text::LogLine(GBK(" 线程：") + m_w + GBK(" 第：") + Of() +
                                     GBK(" 个宝贝 下载完成！成功： ") +
                                     Num(outcome.succeededItems) + GBK(" 失败：") +
                                     Num(outcome.failedItems) + GBK(" 正在写文件...")));
      // The save-path box is read now: it may have changed during the run.
      const Text packagePath = m_run.Target().packagePath;
      {
        std::lock_guard lock(counters.recordMutex);
        outcome.packageWritten =
            WritePackage(m_run.PackageType(), counters.packageBody, text::GbkToPath(packagePath));
      }
      ui.AppendLogLine(text::LogLine(outcome.packageWritten ? GBK(" 文件写成功！")
                                                            : GBK(" 文件写失败：") + packagePath));
      m_run.SetOutcome(outcome);
    });
    // A stop that came first wins: no summary after it.
    if (ran && m_run.gate().Close())
      m_run.ui().ShowSummary(outcome.totalItems, outcome.succeededItems, outcome.failedItems);
  }

  RunContext& m_run;
  WorkerContext m_state;
  const int m_total;
  const Text m_w;
};

}  // namespace

Text FormatPackageRecord(int packageType, const OfferRecord& record) {
  if (packageType == kAssistantPackage) return FormatAssistantRecord(record);
  return FormatTaobaoRecord(record);
}

bool WritePackage(int packageType, const PackageBody& body, const std::filesystem::path& path) {
  if (packageType == kAssistantPackage) return WriteAssistantPackage(body, path);
  return WriteTaobaoPackage(body, path);
}

void RunWorker(RunContext& run, int workerNumber) { Worker(run, workerNumber).Run(); }

}  // namespace marrowfin::pipeline
