#include "pipeline/stages/download_worker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/offer_request.h"
#include "itemlist/item_list.h"
#include "package/package_format.h"
#include "package/package_merge.h"
#include "package/package_reader.h"
#include "pipeline/failed_items.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/item_outcome.h"
#include "pipeline/pictures/replaced_pictures.h"
#include "pipeline/run_controller.h"
#include "pipeline/stages/description.h"
#include "pipeline/stages/main_pictures.h"
#include "pipeline/stages/offer_extract.h"
#include "pipeline/stages/record_rules.h"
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

// Sends a request of the worker's on a thread of its own, so that the next item's answer is on
// its way while the worker handles the current item's pictures. One request at a time.
class AnswerAhead {
 public:
  explicit AnswerAhead(RunNetwork& network) : m_network(network) {}
  ~AnswerAhead() {
    {
      std::lock_guard lock(m_mutex);
      m_quit = true;
    }
    m_changed.notify_all();
    // A request under way ends soon: a stopped run has cancelled every network wait.
    if (m_thread.joinable()) m_thread.join();
  }
  AnswerAhead(const AnswerAhead&) = delete;
  AnswerAhead& operator=(const AnswerAhead&) = delete;

  /// Sends a request for url; its answer is for the next Take.
  void Ask(Text url) {
    {
      std::lock_guard lock(m_mutex);
      m_url = std::move(url);
      m_asked = true;
      m_answered = false;
    }
    if (!m_thread.joinable()) m_thread = std::thread([this] { Serve(); });
    m_changed.notify_all();
  }
  /// The answer to the last request asked for, once it came.
  PageAnswer Take() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_answered; });
    m_answered = false;
    return std::move(m_answer);
  }

 private:
  void Serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_asked || m_quit; });
      if (m_quit) return;
      m_asked = false;
      const Text url = m_url;
      lock.unlock();
      PageAnswer answer = m_network.FetchPage(url);
      lock.lock();
      m_answer = std::move(answer);
      m_answered = true;
      m_changed.notify_all();
    }
  }

  RunNetwork& m_network;
  std::mutex m_mutex;  // guards the members below
  std::condition_variable m_changed;
  Text m_url;
  bool m_asked = false;
  bool m_answered = false;
  bool m_quit = false;
  PageAnswer m_answer;
  std::thread m_thread;
};

class Worker {
 public:
  Worker(RunContext& run, int workerNumber)
      : m_run(run),
        m_state(run, workerNumber),
        m_total(run.counters().totalItems.load()),
        m_workerText(Num(workerNumber)) {}

  void Run() {
    RunCounters& counters = m_run.counters();
    for (int round = 0;; ++round) {
      if (!RunRound(round)) return;
      int finished = 0;
      if (!m_run.Act([&] { finished = counters.finishedWorkers.fetch_add(1) + 1; })) return;
      const bool roundsMayFollow = round < m_run.RetryRounds();
      if (finished < kWorkerCount) {
        // The worker that finishes last decides whether another round follows.
        if (roundsMayFollow && m_run.WaitForRoundAfter(round)) continue;
        return;
      }
      bool nextRound = false;
      if (roundsMayFollow && !m_run.Act([&] { nextRound = BeginNextRound(round); })) return;
      if (nextRound) continue;
      m_run.EndRounds();
      Complete();
      return;
    }
  }

 private:
  // An item claimed, with the credential its first request goes out with.
  struct Claim {
    ClaimedItem item;
    int itemNumber = 0;
    api::ApiCredential credential;
    bool asked = false;  // its first request is on its way
  };

  // Works through the items of round (0: the list, k: the k-th retry round) until none is left;
  // false when the run was stopped. The next item is claimed, and its answer asked for, as soon
  // as the current item's answer is read, so the request goes out while the current item's
  // pictures download.
  bool RunRound(int round) {
    // A retry round's items were fixed before any worker was woken for it.
    const std::vector<RoundItem> retried =
        round == 0 ? std::vector<RoundItem>{} : m_run.RoundItems();
    std::optional<Claim> next;
    // The first item's request goes out after its first line, as any request of a worker that is
    // not busy.
    if (!ClaimNext(round, retried, next, false)) return false;
    while (next) {
      const Claim current = std::move(*next);
      next.reset();
      m_state.itemNumber = current.itemNumber;
      bool claimed = true;
      const ItemOutcome outcome =
          ProcessItem(current, [&] { claimed = ClaimNext(round, retried, next, true); });
      if (outcome.result == ItemOutcome::Result::kFailed)
        m_run.AddFailure({outcome.item, outcome.reason, current.itemNumber});
      else if (outcome.result == ItemOutcome::Result::kSucceeded)
        m_run.AddSuccess(current.itemNumber, outcome.item);
      if (outcome.result == ItemOutcome::Result::kStopped || !claimed) {
        // The item claimed ahead is left undone.
        if (next) m_run.counters().claimedAhead.fetch_sub(1);
        return false;
      }
    }
    return true;
  }

  // Claims the next item of round that is still to do into next (left empty when none is left),
  // sending its first request when ask; false when the run was stopped.
  bool ClaimNext(int round, const std::vector<RoundItem>& retried, std::optional<Claim>& next,
                 bool ask) {
    RunCounters& counters = m_run.counters();
    std::atomic<int>& claims = round == 0 ? counters.claimedItems : counters.roundClaims;
    const int items = round == 0 ? m_total : static_cast<int>(retried.size());
    while (claims.load() < items) {
      const api::ApiCredential credential =
          m_state.rotation.SelectNextCredential(m_run.credentials());
      int claimed = 0;
      if (!m_run.Act([&] {
            // Counted ahead before the claim, so that the items done never run ahead.
            counters.claimedAhead.fetch_add(1);
            claimed = claims.fetch_add(1) + 1;
          }))
        return false;
      // Another worker took the last item between the test above and the claim.
      if (claimed > items) {
        counters.claimedAhead.fetch_sub(1);
        break;
      }
      Claim claim{{}, claimed, credential};
      if (round == 0) {
        // Finished by an earlier run whose journal this one continues.
        if (m_run.FinishedBefore(claimed)) {
          counters.claimedAhead.fetch_sub(1);
          continue;
        }
        claim.item = ReadRow(claimed - 1);
      } else {
        // The item keeps its number and the values read when it was first claimed.
        const RoundItem& again = retried[static_cast<std::size_t>(claimed - 1)];
        claim.itemNumber = again.itemNumber;
        claim.item = again.item;
      }
      if (ask) AskFirst(claim);
      next = std::move(claim);
      return true;
    }
    return true;
  }

  // For the worker that finished round last, inside an action: starts the next retry round over
  // the items that may pass when asked again and logs its line; false when there are none.
  bool BeginNextRound(int round) {
    std::vector<RoundItem> retried = m_run.TakeItemsToRetry();
    if (retried.empty()) return false;
    // Logged before the others are woken, so the round's line comes before its items' lines.
    m_run.ui().AppendLogLine(text::LogLine(GBK("  第") + Num(round + 1) + GBK("轮重试：") +
                                           Num(static_cast<int>(retried.size())) + GBK(" 个宝贝")));
    m_run.BeginRetryRound(std::move(retried));
    return true;
  }

  // The row's cells now: the list may change under the run, so each is read once, at the claim.
  ClaimedItem ReadRow(int row) {
    const itemlist::ItemList& list = m_run.itemList();
    ClaimedItem item;
    item.offerId = list.GetCellText(row, itemlist::kOfferIdColumn);
    item.name = list.GetCellText(row, itemlist::kNameColumn);
    item.address = list.GetCellText(row, itemlist::kAddressColumn);
    item.price = list.GetCellText(row, itemlist::kPriceColumn);
    return item;
  }

  // n/total as the log lines write it.
  Text ItemOfTotal() const { return Num(m_state.itemNumber) + "/" + Num(m_total); }

  // Loads the answer to the item's request into the worker's document.
  AnswerState Load(const PageAnswer& answer) {
    // Loaded whatever came: no answer leaves the document empty, as an unreadable one does.
    const api::XmlLoadResult loaded =
        m_state.document.LoadFromBytes(std::span<const unsigned char>(answer.bytes), true, true);
    if (!answer.answered) return AnswerState::kNoAnswer;
    // Bytes the lenient reader takes without finding any element (a garbled answer) are no
    // answer to read either, and another attempt may bring a good one.
    const bool readable = loaded && !answer.bytes.empty() && m_state.document.Root();
    return readable ? AnswerState::kLoaded : AnswerState::kNotLoadable;
  }

  ItemOutcome Stopped() const { return {}; }

  AnswerState Request(std::string_view offerId, const api::ApiCredential& credential) {
    return Load(m_run.network().FetchPage(api::BuildOfferRequestUrl(offerId, credential)));
  }

  void AskFirst(Claim& claim) {
    m_answerAhead.Ask(api::BuildOfferRequestUrl(claim.item.offerId, claim.credential));
    claim.asked = true;
  }

  // Handles the item claimed; claimNext runs once its answer is read.
  ItemOutcome ProcessItem(Claim claim, const std::function<void()>& claimNext) {
    api::ApiCredential credential = claim.credential;
    ItemOutcome outcome;
    outcome.item = claim.item;
    const ClaimedItem& item = outcome.item;
    const int credentialCount = static_cast<int>(m_run.credentials().size());
    const Text itemNumber = Num(m_state.itemNumber);
    const Text worker = GBK("线程：") + m_workerText;

    m_run.counters().claimedAhead.fetch_sub(1);
    if (!Log(worker + GBK("  开始下载 第：") + ItemOfTotal() + GBK(" 个宝贝:") + item.name))
      return Stopped();
    if (!claim.asked) AskFirst(claim);
    AnswerState answer = Load(m_answerAhead.Take());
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
    package::OfferRecord record = ExtractRecord();
    record.offerId = item.offerId;
    if (!Log(worker + GBK("  获取成功 第：") + ItemOfTotal() + GBK(" 个宝贝   基本信息！")))
      return Stopped();

    if (!Log(worker + GBK("  开始获取 第：") + ItemOfTotal() + GBK("  个宝贝   描述信息！")))
      return Stopped();
    record.description =
        CleanDescription(m_state.document.GetNodeText(Text(kOfferBasePath) + "details"));
    if (!Log(worker + GBK("  成功获取 第：") + ItemOfTotal() + GBK("  个宝贝   描述信息！")))
      return Stopped();
    const std::vector<Text> mainAddresses = TakeMainPictureAddresses(m_state.document);
    claimNext();
    FetchPicturesAhead(record.description, mainAddresses);
    RecordPictures files;
    if (!ProcessDescriptionPictures(m_state, record, &files.description, &files.descriptionFiles))
      return Stopped();

    if (!Log(GBK("  开始下载 第：") + ItemOfTotal() + GBK("  个宝贝   宝贝主图数据！")))
      return Stopped();
    MainPictures pictures = SaveMainPictures(m_state, record, mainAddresses);
    if (pictures.result == MainPicturesResult::kStopped) return Stopped();
    if (!Log(GBK("  下载完毕 第：") + ItemOfTotal() + GBK("  个宝贝   宝贝主图数据！")))
      return Stopped();

    outcome.result = ItemOutcome::Result::kFailed;
    if (record.title.empty()) {
      outcome.reason = UntitledItemReason(answer, errorAnswer);
    } else if (pictures.result == MainPicturesResult::kNoneSaved) {
      // An offer whose pictures all failed is not one the seller could import.
      outcome.reason = FailureReason::kNoMainPictures;
    } else {
      // The package kind is read again: the record is built for the kind chosen now.
      const Text formatted = m_run.Format().formatRecord(record);
      RecordPlacement placement = RecordPlacement::kNotStored;
      files.mainFiles = std::move(pictures.files);
      files.missingMainPictures = pictures.missing;
      const bool ran = m_run.Act([&] {
        placement = m_run.StoreRecord(m_state.itemNumber, item, formatted, std::move(files));
      });
      // A record that could not be stored has ended the run (StoreRecord).
      if (!ran || placement == RecordPlacement::kNotStored) return Stopped();
      outcome.result = ItemOutcome::Result::kSucceeded;
    }
    if (!Log(GBK(" 线程：") + m_workerText + GBK(" 第：") + ItemOfTotal() +
             GBK(" 个宝贝 下载完成！")))
      return Stopped();
    return outcome;
  }

  bool Log(std::string_view message) { return m_run.Log(message); }

  // Downloads the item's pictures that its stages will ask for first, description and main
  // pictures in one batch, so that the worker's slots stay busy across the stages instead of
  // waiting for the slowest picture of each; the stages then find them in the run's picture
  // store or as fetched ahead. Their results are handled in the stages, in the order the log and
  // the package need.
  void FetchPicturesAhead(const Text& description, const std::vector<Text>& mainAddresses) {
    std::vector<Text> addresses = PlannedDescriptionDownloads(m_state, description);
    addresses.insert(addresses.end(), mainAddresses.begin(), mainAddresses.end());
    m_state.FetchAhead(addresses);
  }

  // The item's fields for the package kind chosen now, with the run's price and title rules
  // applied.
  package::OfferRecord ExtractRecord() {
    const package::PackageFormat& format = m_run.Format();
    package::OfferRecord record =
        ExtractOffer(m_state.document, FieldsToExtract(format, m_run.priceRule()));
    const RuleNotes notes = ApplyRecordRules(record, format, m_run.priceRule(), m_run.titleRules());
    // A stop shows at the worker's next step.
    if (notes.titleOutgrew && !m_run.counters().titleOutgrewRules.exchange(true)) {
      (void)Log(GBK(" 标题替换后超过") + Num(static_cast<int>(rules::kMaxRuledTitleBytes)) +
                GBK("字节，该标题其后的替换规则没有套用（本次运行只提示一次）"));
    }
    if (notes.priceNotPositive) {
      (void)Log(GBK(" 线程：") + m_workerText + GBK(" 第：") + ItemOfTotal() +
                GBK(" 个宝贝 价格处理后的价格不大于0，保留建议零售价"));
    }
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
      outcome.unwrittenPictures = m_run.UnwrittenPictures();
      outcome.unwrittenPictureError = m_run.UnwrittenPictureError();
      outcome.successes = m_run.Successes();
      outcome.incomplete = m_run.Incomplete();
      outcome.descriptionPictures = m_run.DescriptionPictures();
      outcome.retryRounds = counters.round.load();
      counters.failedItems.store(outcome.failedItems);
      LogLosses(outcome);
      ui.AppendLogLine(text::LogLine(GBK(" 线程：") + m_workerText + GBK(" 第：") + ItemOfTotal() +
                                     GBK(" 个宝贝 下载完成！成功： ") +
                                     Num(outcome.succeededItems) + GBK(" 失败：") +
                                     Num(outcome.failedItems) + GBK(" 正在写文件...")));
      const Text& packagePath = m_run.PackagePath();
      outcome.packageWritten = WritePackage(outcome);
      ui.AppendLogLine(text::LogLine(outcome.packageWritten ? GBK(" 文件写成功！")
                                                            : GBK(" 文件写失败：") + packagePath));
      SaveFailedList(outcome);
      // The journal has served once both files are written; otherwise the next start finishes
      // the job from it.
      if (outcome.packageWritten && !outcome.failedListLost)
        m_run.RemoveJournal();
      else
        m_run.SyncJournal();
      m_run.SetOutcome(outcome);
    });
    // A stop that came first wins: no summary after it.
    if (ran && m_run.gate().Close())
      m_run.ui().ShowSummary(outcome.totalItems, outcome.succeededItems, outcome.failedItems);
  }

  // Inside the completion action: writes the package, completing the one at the run's path when
  // the run merges (a first run to the path writes it as it is); false when it was not written.
  // The package kind is read now (it may have changed); the path is the run's own. A merge
  // puts the package's new total into outcome.
  bool WritePackage(RunOutcome& outcome) {
    RunCounters& counters = m_run.counters();
    const package::PackageFormat& format = m_run.Format();
    const Text& packagePath = m_run.PackagePath();
    std::lock_guard lock(counters.recordMutex);
    // The package about to be replaced is read first: the picture files that it alone names go
    // once the new one is written.
    EarlierPackage earlier(PackageFolder(m_run.saveTarget()));
    if (!m_run.MergesWithPackage()) {
      ReadEarlierPackage(m_run.saveTarget(), earlier);
      return WriteOver(earlier, counters.packageBody, format);
    }
    std::vector<Text> earlierOfferIds;
    const package::PackageReadResult read =
        format.readPackage(text::GbkToPath(packagePath), earlier.body, earlierOfferIds);
    if (read.status == package::PackageReadStatus::kNoFile)
      return WriteOver(earlier, counters.packageBody, format);
    if (!read) {
      m_run.ui().AppendLogLine(text::LogLine(GBK(" 已有的数据包无法读取，没有合并（") +
                                             Text(read.problem) + GBK("）：") + packagePath));
      return false;
    }
    earlier.format = &format;
    package::PackageBody merged(PackageFolder(m_run.saveTarget()));
    const package::PackageMergeCounts counts =
        package::MergePackageRecords({earlier.body, earlierOfferIds},
                                     {counters.packageBody, m_run.RecordOfferIdsLocked()}, merged);
    if (!counts.ok) return false;
    const int total = counts.kept + counts.replaced + counts.added;
    m_run.ui().AppendLogLine(
        text::LogLine(GBK(" 合并到已有数据包：保留 ") + Num(counts.kept) + GBK(" 个，替换 ") +
                      Num(counts.replaced) + GBK(" 个，新增 ") + Num(counts.added) +
                      GBK(" 个宝贝，数据包共 ") + Num(total) + GBK(" 个宝贝")));
    // Records of an offer that came before are left out: the package holds one per offer.
    if (counts.dropped > 0)
      m_run.ui().AppendLogLine(
          text::LogLine(GBK(" 重复的宝贝：") + Num(counts.dropped) + GBK(" 个")));
    if (!WriteOver(earlier, merged, format)) return false;
    outcome.mergedPackageRecords = total;
    return true;
  }

  // Writes body as the run's package over earlier; once it is written, the picture files that
  // only earlier named are removed.
  bool WriteOver(const EarlierPackage& earlier, const package::PackageBody& body,
                 const package::PackageFormat& format) {
    if (!format.writePackage(body, text::GbkToPath(m_run.PackagePath()))) return false;
    RemoveReplacedPictures(m_run.saveTarget(), earlier, body, format);
    return true;
  }

  // Inside the completion action: names each item that failed and each that lacks main
  // pictures, once and in the order of their numbers, so that the end of the log tells what the
  // run lost whatever scrolled by.
  void LogLosses(const RunOutcome& outcome) {
    std::vector<ItemFailure> failures = outcome.failures;
    std::sort(failures.begin(), failures.end(), [](const ItemFailure& a, const ItemFailure& b) {
      return a.itemNumber < b.itemNumber;
    });
    const auto itemOfTotal = [this](int itemNumber) {
      return Num(itemNumber) + "/" + Num(m_total) + GBK(" 个宝贝:");
    };
    for (const ItemFailure& failure : failures) {
      m_run.ui().AppendLogLine(text::LogLine(GBK("  失败 第：") + itemOfTotal(failure.itemNumber) +
                                             failure.item.name + GBK("，") +
                                             FailureReasonText(failure.reason)));
    }
    for (const IncompleteItem& incomplete : outcome.incomplete) {
      m_run.ui().AppendLogLine(text::LogLine(
          GBK("  缺主图 第：") + itemOfTotal(incomplete.itemNumber) + incomplete.item.name +
          GBK("，缺 ") + Num(incomplete.missingMainPictures) + GBK(" 张主图")));
    }
  }

  // Inside the completion action: writes the failed items beside the package, or removes the
  // list an earlier run left there when none failed. Only a failure is logged.
  void SaveFailedList(RunOutcome& outcome) {
    const Text path = m_run.FailedListPath();
    const std::filesystem::path file = text::GbkToPath(path);
    if (outcome.failures.empty()) {
      if (RemoveFailedList(file)) return;
      outcome.failedListLost = true;
      m_run.ui().AppendLogLine(text::LogLine(GBK(" 失败宝贝列表删除失败：") + path));
      return;
    }
    if (WriteFailedList(file, outcome.failures)) {
      outcome.failedListPath = path;
      return;
    }
    outcome.failedListLost = true;
    m_run.ui().AppendLogLine(text::LogLine(GBK(" 失败宝贝列表写失败：") + path));
  }

  RunContext& m_run;
  WorkerContext m_state;
  AnswerAhead m_answerAhead{m_run.network()};
  const int m_total;
  const Text m_workerText;  // the worker number as the log lines write it
};

}  // namespace

void RunWorker(RunContext& run, int workerNumber) { Worker(run, workerNumber).Run(); }

}  // namespace marrowfin::pipeline
