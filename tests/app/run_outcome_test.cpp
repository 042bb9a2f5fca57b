// After a run: the status column of the list, the list-menu entry that keeps the failed rows,
// the failed-items list beside the package, and the choices a run takes from the configuration
// page when it starts.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest/QTest>
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/price_rule_group.h"
#include "app/settings_page.h"
#include "app/title_rules_group.h"
#include "app_fixture.h"
#include "itemlist/item_list.h"
#include "itemlist/list_file.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::PumpUntil;
using testing::ReadFile;
using testing::SilentNetwork;
using testing::U;
using testing::WriteFile;

using namespace std::chrono_literals;

// The real network, except that the first request for each offer gets no answer; it notes how
// many pictures it was allowed to download at once.
class FirstAttemptFails final : public pipeline::RunNetwork {
 public:
  /// Every maxInFlight of the picture batches so far (shared with the test, which outlives the
  /// run's network).
  struct Seen {
    std::mutex mutex;  // guards maxInFlight
    std::set<int> maxInFlight;
  };
  explicit FirstAttemptFails(std::shared_ptr<Seen> seen = std::make_shared<Seen>())
      : m_seen(std::move(seen)) {}

  pipeline::PageAnswer FetchPage(std::string_view url) override {
    const std::string address(url);
    const std::size_t start = address.find("offerId=") + 8;
    const std::string offerId = address.substr(start, address.find('&', start) - start);
    {
      std::lock_guard lock(m_mutex);
      if (m_offers.insert(offerId).second) return {};
    }
    return m_real->FetchPage(url);
  }
  net::TransferResult DownloadBytes(std::string_view url) override {
    return m_real->DownloadBytes(url);
  }
  std::vector<net::TransferResult> DownloadBatch(std::span<const text::Text> urls,
                                                 std::span<const fs::path> files, int maxInFlight,
                                                 net::TransferHold& hold) override {
    Note(maxInFlight);
    return m_real->DownloadBatch(urls, files, maxInFlight, hold);
  }
  void Cancel() override { m_real->Cancel(); }

 private:
  void Note(int maxInFlight) {
    std::lock_guard lock(m_seen->mutex);
    m_seen->maxInFlight.insert(maxInFlight);
  }

  std::unique_ptr<pipeline::RunNetwork> m_real = pipeline::MakeNetRunNetwork();
  std::shared_ptr<Seen> m_seen;
  std::mutex m_mutex;  // guards m_offers
  std::set<std::string> m_offers;
};

// The real network, except that one picture address never comes.
class OnePictureNeverComes final : public pipeline::RunNetwork {
 public:
  explicit OnePictureNeverComes(std::string lost) : m_lost(std::move(lost)) {}

  pipeline::PageAnswer FetchPage(std::string_view url) override { return m_real->FetchPage(url); }
  net::TransferResult DownloadBytes(std::string_view url) override {
    if (url == m_lost) return {{}, net::TransferStatus::kFailed};
    return m_real->DownloadBytes(url);
  }
  std::vector<net::TransferResult> DownloadBatch(std::span<const text::Text> urls,
                                                 std::span<const fs::path> files, int maxInFlight,
                                                 net::TransferHold& hold) override {
    std::vector<net::TransferResult> results =
        m_real->DownloadBatch(urls, files, maxInFlight, hold);
    for (std::size_t i = 0; i < urls.size() && i < results.size(); ++i)
      if (urls[i] == m_lost) results[i] = {{}, net::TransferStatus::kFailed};
    return results;
  }
  void Cancel() override { m_real->Cancel(); }

 private:
  std::unique_ptr<pipeline::RunNetwork> m_real = pipeline::MakeNetRunNetwork();
  const std::string m_lost;
};

class RunOutcomeTest : public AppTest {
 protected:
  void StartWith(market::MarketOptions options = {}) {
    StartMarket(options);
    MakeWindow();
    ASSERT_TRUE(window->RunStartup());
    start = Find<QPushButton>("startButton");
  }
  void AddOffers(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const market::Offer& offer = market->catalog().offers()[static_cast<std::size_t>(i)];
      window->itemList().AppendRow(text::Utf8ToGbk(offer.name), offer.listPrice, offer.detailUrl,
                                   offer.offerId);
    }
  }
  QString Status(int row) {
    ItemTableModel& model = window->itemModel();
    model.Refresh();
    return model.data(model.index(row, ItemTableModel::kStatusColumn)).toString();
  }
  QStringList Statuses() {
    QStringList statuses;
    for (int row = 0; row < window->itemList().RowCount(); ++row) statuses << Status(row);
    return statuses;
  }
  // Clicks "生成数据包" and waits for the summary.
  bool RunToSummary() {
    const RunSummaryWindow* before = window->runPanel().lastSummary();
    QTest::mouseClick(start, Qt::LeftButton);
    return PumpUntil(
        [&] {
          return window->runPanel().lastSummary() != nullptr &&
                 window->runPanel().lastSummary() != before;
        },
        60s);
  }
  void TriggerMenuEntry(const char* caption) {
    for (QAction* action : window->listPanel().listMenu()->actions())
      if (action->text() == U(caption)) return action->trigger();
    ADD_FAILURE() << caption;
  }
  fs::path FailedListFile() {
    const pipeline::SaveTarget target = window->saveTarget();
    return text::GbkToPath(target.saveFolder + target.baseName + ".failed.txt");
  }

  QPushButton* start = nullptr;
};

TEST_F(RunOutcomeTest, StatusesFollowTheItemsAndTheFailedOnesCanBeRunAgain) {
  market::MarketOptions options;
  options.faults.latencyMs = 25;  // slow enough to edit the list during the run
  StartWith(options);
  itemlist::ItemList& list = window->itemList();
  AddOffers(0, 3);
  list.AppendRow("unknown", "", "http://detail.1688.com/offer/999999.html", "999999");
  EXPECT_EQ(Statuses(), QStringList({"", "", "", ""}));

  QTest::mouseClick(start, Qt::LeftButton);
  // Logged once its worker has read the row.
  ASSERT_TRUE(PumpUntil([&] { return LogText().find("第：2/4 个宝贝:") != std::string::npos; }));
  // Edited and added while the run goes on: neither is the item the run took.
  list.SetCellText(1, itemlist::kAddressColumn, "http://detail.1688.com/offer/edited.html");
  AddOffers(3, 1);
  ASSERT_TRUE(PumpUntil([&] { return window->runPanel().lastSummary() != nullptr; }, 60s));
  EXPECT_EQ(Statuses(), QStringList({U("成功"), "", U("成功"), U("失败：标题为空"), ""}));
  EXPECT_EQ(window->itemModel().headerData(ItemTableModel::kStatusColumn, Qt::Horizontal),
            U("状态"));
  // Beside the name too, where it is seen without scrolling: a mark, and the status in the tip.
  for (int row = 0; row < list.RowCount(); ++row) {
    const QModelIndex name = window->itemModel().index(row, itemlist::kNameColumn);
    const QString status = Status(row);
    EXPECT_EQ(name.data(Qt::DecorationRole).isValid(), !status.isEmpty()) << row;
    EXPECT_EQ(name.data(Qt::ToolTipRole).toString().endsWith(status), true) << row;
  }
  const QModelIndex succeededName = window->itemModel().index(0, itemlist::kNameColumn);
  const QModelIndex failedName = window->itemModel().index(3, itemlist::kNameColumn);
  EXPECT_NE(succeededName.data(Qt::DecorationRole).value<QIcon>().pixmap(12).toImage(),
            failedName.data(Qt::DecorationRole).value<QIcon>().pixmap(12).toImage());

  // The rows move up when a row above them goes: their status goes with them.
  list.DeleteRow(0);
  EXPECT_EQ(Statuses(), QStringList({"", U("成功"), U("失败：标题为空"), ""}));

  TriggerMenuEntry("只保留失败的宝贝");
  std::vector<std::string> ids;
  for (const itemlist::ItemRow& row : list.Rows()) ids.push_back(row.offerId);
  EXPECT_EQ(ids, (std::vector<std::string>{market->catalog().offers()[1].offerId, "999999",
                                           market->catalog().offers()[3].offerId}));
  EXPECT_EQ(Find<QLabel>("countLabel")->text(), QStringLiteral("3"));
  // The list file keeps its four cells: the status is no part of it.
  const fs::path failed = FailedListFile();
  EXPECT_EQ(itemlist::ParseListFile(ReadFile(failed)),
            std::vector<itemlist::ItemRow>{list.Rows()[1]});

  // "生成数据包" runs them again; the statuses of the earlier run go when it starts.
  const RunSummaryWindow* first = window->runPanel().lastSummary();
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(Statuses(), QStringList({"", "", ""}));
  ASSERT_TRUE(PumpUntil([&] { return window->runPanel().lastSummary() != first; }, 60s));
  EXPECT_EQ(Statuses(), QStringList({U("成功"), U("失败：标题为空"), U("成功")}));

  // Cleared and collected anew: the same items are new rows, which no run has taken.
  QTest::mouseClick(Find<QPushButton>("clearButton"), Qt::LeftButton);
  AddOffers(1, 3);
  list.AppendRow("unknown", "", "http://detail.1688.com/offer/999999.html", "999999");
  EXPECT_EQ(Statuses(), QStringList({"", "", "", ""}));
}

// An item written without a main picture that never came says how many it lacks, with a mark of
// its own, and the summary counts it.
TEST_F(RunOutcomeTest, AnItemLackingAMainPictureSaysSoAndIsCounted) {
  StartWith();
  int lacking = -1;
  for (int i = 0; i < 3 && lacking < 0; ++i) {
    const market::Offer& offer = market->catalog().offers()[static_cast<std::size_t>(i)];
    if (offer.images.size() >= 2) lacking = i;
  }
  ASSERT_GE(lacking, 0) << "none of the first offers has two main pictures";
  const std::string lost =
      market->catalog().offers()[static_cast<std::size_t>(lacking)].images[1].url;
  window->runController().SetNetworkFactory(
      [lost] { return std::make_unique<OnePictureNeverComes>(lost); });
  AddOffers(0, 3);
  window->itemModel().Refresh();
  QSignalSpy changes(&window->itemModel(), &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(RunToSummary());
  // The view is told that the names' marks changed, not only the status column.
  const bool namesRepainted = std::any_of(changes.begin(), changes.end(), [](const auto& args) {
    const int first = args[0].template value<QModelIndex>().column();
    const int last = args[1].template value<QModelIndex>().column();
    return first <= itemlist::kNameColumn && itemlist::kNameColumn <= last;
  });
  EXPECT_TRUE(namesRepainted);

  QStringList expected = {U("成功"), U("成功"), U("成功")};
  expected[lacking] = U("成功（缺 1 张主图）");
  EXPECT_EQ(Statuses(), expected);
  const QModelIndex lackingName = window->itemModel().index(lacking, itemlist::kNameColumn);
  const QModelIndex doneName = window->itemModel().index((lacking + 1) % 3, itemlist::kNameColumn);
  EXPECT_NE(lackingName.data(Qt::DecorationRole).value<QIcon>().pixmap(12).toImage(),
            doneName.data(Qt::DecorationRole).value<QIcon>().pixmap(12).toImage());
  EXPECT_EQ(window->runPanel().lastSummary()->ValueTexts(),
            QStringList({U("下载总数： 3"), U("成功下载： 3"), U("下载失败： 0")}));
  EXPECT_EQ(window->runPanel().lastSummary()->PicturesText().split(QLatin1Char('\n'))[0],
            U("缺主图： 1 个宝贝"));
}

TEST_F(RunOutcomeTest, AnItemWithoutAnswerSaysSoAndIsListedBesideThePackage) {
  StartWith();
  window->runController().SetNetworkFactory([] { return std::make_unique<SilentNetwork>(); });
  AddOffers(0, 2);
  ASSERT_TRUE(RunToSummary());
  EXPECT_EQ(Statuses(), QStringList({U("失败：无应答"), U("失败：无应答")}));
  EXPECT_EQ(itemlist::ParseListFile(ReadFile(FailedListFile())), window->itemList().Rows());
  // The summary names the list and says how to run its items again.
  const QString failedList = window->runPanel().lastSummary()->FailedListText();
  EXPECT_TRUE(failedList.contains(QString::fromStdString(FailedListFile().filename().string())))
      << failedList.toStdString();
  EXPECT_TRUE(failedList.contains(U("只保留失败的宝贝"))) << failedList.toStdString();
  TriggerMenuEntry("只保留失败的宝贝");
  EXPECT_EQ(window->itemList().RowCount(), 2);
}

TEST_F(RunOutcomeTest, RetryRoundsTakeEffectWhenSaved) {
  StartWith();
  window->runController().SetNetworkFactory([] { return std::make_unique<FirstAttemptFails>(); });
  AddOffers(0, 3);
  QSpinBox* rounds = window->settingsPage()->retryRoundsBox();
  rounds->setValue(1);  // not saved: the run does not retry
  ASSERT_TRUE(RunToSummary());
  EXPECT_EQ(LogText().find("轮重试"), std::string::npos);
  EXPECT_EQ(Statuses(), QStringList({U("失败：无应答"), U("失败：无应答"), U("失败：无应答")}));

  QTest::mouseClick(window->settingsPage()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "已经保存！");
  ASSERT_TRUE(RunToSummary());
  EXPECT_NE(LogText().find("  第1轮重试：3 个宝贝\n"), std::string::npos) << LogText();
  EXPECT_EQ(Statuses(), QStringList({U("成功"), U("成功"), U("成功")}));
  EXPECT_EQ(window->runPanel().lastSummary()->ValueTexts(),
            QStringList({U("下载总数： 3"), U("成功下载： 3"), U("下载失败： 0")}));
  EXPECT_EQ(window->runPanel().lastSummary()->FailedListText(), QString());
  EXPECT_FALSE(fs::exists(FailedListFile())) << "the earlier run's list is removed";
}

TEST_F(RunOutcomeTest, EveryChoiceFixedAtTheStartIsTheOneSavedLast) {
  StartWith();
  auto seen = std::make_shared<FirstAttemptFails::Seen>();
  window->runController().SetNetworkFactory(
      [seen] { return std::make_unique<FirstAttemptFails>(seen); });
  SettingsPage* page = window->settingsPage();
  // Each saved value differs from the default, and from what the controls hold at the start.
  page->pictureConcurrencyBox()->setValue(2);
  page->retryRoundsBox()->setValue(1);
  page->priceRuleGroup()->multiplyEdit()->setText(QStringLiteral("2"));
  page->priceRuleGroup()->roundingBox()->setCurrentIndex(3);  // "1": whole units
  page->titleRulesGroup()->prefixEdit()->setText(U("【特价】"));
  page->importFolderEdit()->setText(U("D:\\淘宝数据包"));
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "已经保存！");
  // Changed after saving: none of these is in force.
  page->pictureConcurrencyBox()->setValue(7);
  page->retryRoundsBox()->setValue(0);
  page->titleRulesGroup()->prefixEdit()->setText(U("未保存"));
  page->importFolderEdit()->setText(U("E:\\未保存"));
  // Read live, so that the description's pictures show which folder the run named.
  page->descriptionPicturesBox()->setChecked(true);
  AddOffers(0, 1);
  ASSERT_TRUE(RunToSummary());

  {
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->maxInFlight, std::set<int>{2}) << "the picture concurrency";
  }
  EXPECT_NE(LogText().find("  第1轮重试：1 个宝贝\n"), std::string::npos) << LogText();
  EXPECT_EQ(window->runPanel().lastSummary()->ValueTexts(),
            QStringList({U("下载总数： 1"), U("成功下载： 1"), U("下载失败： 0")}));
  const std::string file = ReadFile(text::GbkToPath(window->saveTarget().packagePath));
  ASSERT_GT(file.size(), 1003u);
  const std::string record = text::GbkToUtf8(file.substr(1003));
  EXPECT_EQ(record.rfind("\"【特价】", 0), 0u) << record;
  // The retail price "a.bc" × 2, half up to whole units.
  const std::string& retail = market->catalog().offers()[0].retailPrice;
  const long long cents = std::stoll(retail.substr(0, retail.find('.'))) * 100 +
                          std::stoll(retail.substr(retail.find('.') + 1));
  const std::string price = std::to_string((cents * 2 + 50) / 100);
  EXPECT_NE(record.find(",1,\"\",\"\",1," + price + ",0,"), std::string::npos) << price << "\n"
                                                                               << record;
  // The description's pictures are named in the import folder saved last.
  const std::string baseName = text::GbkToUtf8(window->saveTarget().baseName);
  EXPECT_NE(record.find("\"\"file:///D:/淘宝数据包/" + baseName + "/"), std::string::npos)
      << record;
  EXPECT_EQ(record.find("file://" + folder.string()), std::string::npos) << record;
  EXPECT_EQ(record.find("未保存"), std::string::npos) << record;
}

// A folder in the settings file that GBK cannot read (written there by hand) is refused with a
// message when the run starts, before anything is fetched.
TEST_F(RunOutcomeTest, AnImportFolderGbkCannotReadStopsTheRunBeforeItStarts) {
  WriteFile(folder / "options" / "options.ini", "[PATHS]\r\nimport_folder=D:\\\x81/x\r\n");
  StartWith();
  AddOffers(0, 1);
  messages.clear();
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "导入电脑上的数据包文件夹中有数据包无法保存的字符，请更换文件夹：D:\\?/x");
  EXPECT_EQ(window->runController().State(), pipeline::RunState::kIdle);
  EXPECT_EQ(window->runPanel().lastSummary(), nullptr);
  for (const auto& [path, count] : market->PathCounts())
    EXPECT_EQ(path.find("offer.get"), std::string::npos) << path << " " << count;
}

}  // namespace
}  // namespace marrowfin::app
