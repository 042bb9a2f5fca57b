#include "pipeline/download_worker.h"

#include <string>

#include "api/offer_request.h"
#include "itemlist/item_list.h"
#include "pipeline/description.h"
#include "pipeline/item_outcome.h"
#include "pipeline/main_pictures.h"
#include "pipeline/offer_extract.h"
#include "pipeline/package_format.h"
#include "pipeline/record_rules.h"
#include "pipeline/run_context.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

Text Num(int value) { return std::to_string(value); }

// What the item's last request brought back.
enum class AnswerState { kNoAnswer, kNotLoadable, kLoaded };

// Why an item whose title came out empty failed: the first cause that applies.
FailureReason UntitledItemReason(AnswerState answer, bool errorAnswer) {
  if (answer == AnswerState::kNoAnswer) return FailureReason::kNoAnswer;
  if (answer == AnswerState::kNotLoadable) return FailureReason::kAnswerNotLoadable;
  if (errorAnswer) return FailureReason::kErrorAnswer;
  return FailureReason::kEmptyTitle;
}

class Worker {
 public:
  Worker(RunContext& run, int workerNumber)
      : m_run(run),
        m_state(run, workerNumber),
        m_total(run.counters().totalItems.load()),
        m_workerText(Num(workerNumber)) {}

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
      const ItemOutcome outcome = ProcessItem(credential);
      if (outcome.result == ItemOutcome::Result::kStopped) return;
      if (outcome.result == ItemOutcome::Result::kFailed)
        m_run.AddFailure({outcome.item, outcome.reason});
    }
    int finished = 0;
    if (!m_run.Act([&] { finished = counters.finishedWorkers.fetch_add(1) + 1; })) return;
    if (finished == kWorkerCount) Complete();
  }

 private:
  // n/total as the log lines write it.
  Text ItemOfTotal() const { return Num(m_state.itemNumber) + "/" + Num(m_total); }

  AnswerState Request(std::string_view offerId, const api::ApiCredential& credential) {
    const PageAnswer answer =
        m_run.network().FetchPage(api::BuildOfferRequestUrl(offerId, credential));
    // Loaded whatever came: no answer leaves the document empty, as an unreadable one does.
    const bool loaded =
        m_state.document.LoadFromBytes(std::span<const unsigned char>(answer.bytes), true, true);
    if (!answer.answered) return AnswerState::kNoAnswer;
    return loaded && !answer.bytes.empty() ? AnswerState::kLoaded : AnswerState::kNotLoadable;
  }

  ItemOutcome Stopped() const { return {}; }

  ItemOutcome ProcessItem(api::ApiCredential credential) {
    ItemOutcome outcome;
    ClaimedItem& item = outcome.item;
    // The row is read once, now: the list may change under the run.
    const int row = m_state.itemNumber - 1;
    item.offerId = m_run.itemList().GetCellText(row, itemlist::kOfferIdColumn);
    item.name = m_run.itemList().GetCellText(row, itemlist::kNameColumn);
    item.address = m_run.itemList().GetCellText(row, itemlist::kAddressColumn);
    const int credentialCount = static_cast<int>(m_run.credentials().size());
    const Text itemNumber = Num(m_state.itemNumber);
    const Text worker = GBK("线程：") + m_workerText;

    if (!Log(worker + GBK("  开始下载 第：") + ItemOfTotal() + GBK(" 个宝贝:") + item.name))
      return Stopped();
    AnswerState answer = Request(item.offerId, credential);
    for (int retryCount = 0; !m_state.document.GetNodeText("@1/msg").empty();) {
      credential = m_state.rotation.SelectNextCredential(m_run.credentials());
      ++retryCount;
      answer = Request(item.offerId, credential);
      if (!Log(worker + GBK("  第") + itemNumber + GBK("个宝贝下载失败！正在重试！")))
        return Stopped();
      // ">=" rather than "==": an empty pool must not retry for ever.
      if (retryCount >= credentialCount) {
        if (!Log(worker + GBK("  第") + itemNumber +
                 GBK("个宝贝下载失败！####################请联系工具开始页下方的在线客服！")))
          return Stopped();
        m_state.rotation.Reset();
        break;
      }
    }
    // Only an answer given up on still carries its error message here.
    const bool errorAnswer = !m_state.document.GetNodeText("@1/msg").empty();

    if (!Log(worker + GBK("  开始获取 第：") + ItemOfTotal() + GBK(" 个宝贝   基本信息！")))
      return Stopped();
    OfferRecord record = ExtractRecord();
    record.offerId = item.offerId;
    if (!Log(worker + GBK("  获取成功 第：") + ItemOfTotal() + GBK(" 个宝贝   基本信息！")))
      return Stopped();

    if (!Log(worker + GBK("  开始获取 第：") + ItemOfTotal() + GBK("  个宝贝   描述信息！")))
      return Stopped();
    record.description =
        CleanDescription(m_state.document.GetNodeText(Text(kOfferBasePath) + "details"));
    if (!Log(worker + GBK("  成功获取 第：") + ItemOfTotal() + GBK("  个宝贝   描述信息！")))
      return Stopped();
    if (!ProcessDescriptionPictures(m_state, record)) return Stopped();

    if (!Log(GBK("  开始下载 第：") + ItemOfTotal() + GBK("  个宝贝   宝贝主图数据！")))
      return Stopped();
    if (!SaveMainPictures(m_state, record)) return Stopped();
    if (!Log(GBK("  下载完毕 第：") + ItemOfTotal() + GBK("  个宝贝   宝贝主图数据！")))
      return Stopped();

    outcome.result = ItemOutcome::Result::kFailed;
    if (record.title.empty()) {
      outcome.reason = UntitledItemReason(answer, errorAnswer);
    } else {
      // The package kind is read again: the record is built for the kind chosen now.
      const Text formatted = m_run.Format().formatRecord(record);
      RunCounters& counters = m_run.counters();
      bool stored = false;
      const bool ran = m_run.Act([&] {
        std::lock_guard lock(counters.recordMutex);
        stored = counters.packageBody.Append(formatted);
        if (stored) counters.succeededItems.fetch_add(1);
      });
      if (!ran) return Stopped();
      if (stored)
        outcome.result = ItemOutcome::Result::kSucceeded;
      else
        outcome.reason = FailureReason::kRecordNotStored;
    }
    if (!Log(GBK(" 线程：") + m_workerText + GBK(" 第：") + ItemOfTotal() +
             GBK(" 个宝贝 下载完成！")))
      return Stopped();
    return outcome;
  }

  bool Log(std::string_view message) { return m_run.Log(message); }

  // The item's fields for the package kind chosen now, with the run's price and title rules
  // applied.
  OfferRecord ExtractRecord() {
    const PackageFormat& format = m_run.Format();
    OfferRecord record = ExtractOffer(m_state.document, FieldsToExtract(format, m_run.priceRule()));
    ApplyRecordRules(record, format, m_run.priceRule(), m_run.titleRules());
    return record;
  }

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
      outcome.failures = m_run.Failures();
      counters.failedItems.store(outcome.failedItems);
      ui.AppendLogLine(text::LogLine(GBK(" 线程：") + m_workerText + GBK(" 第：") + ItemOfTotal() +
                                     GBK(" 个宝贝 下载完成！成功： ") +
                                     Num(outcome.succeededItems) + GBK(" 失败：") +
                                     Num(outcome.failedItems) + GBK(" 正在写文件...")));
      // The save-path box and the package kind are read now: either may have changed.
      const Text packagePath = m_run.PackagePath();
      {
        std::lock_guard lock(counters.recordMutex);
        outcome.packageWritten =
            m_run.Format().writePackage(counters.packageBody, text::GbkToPath(packagePath));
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
  const Text m_workerText;  // the worker number as the log lines write it
};

}  // namespace

void RunWorker(RunContext& run, int workerNumber) { Worker(run, workerNumber).Run(); }

}  // namespace marrowfin::pipeline
