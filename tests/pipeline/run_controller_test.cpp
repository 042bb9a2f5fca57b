#include "pipeline/run_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_network.h"
#include "itemlist/item_list.h"
#include "package/taobao_package.h"
#include "pipeline/save_target_lock.h"
#include "support/files.h"
#include "support/picture_bytes.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "support/write_faults.h"
#include "text/atomic_file.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeMarket;
using testing::FakeNetwork;
using testing::ReadFile;
using testing::RecordingUi;
using testing::WaitUntil;

// Matches line against pattern, where "%d" stands for one or more digits; the digits are
// appended to numbers.
bool MatchLine(std::string_view line, std::string_view pattern,
               std::vector<std::string>* numbers = nullptr) {
  while (!pattern.empty()) {
    if (pattern.substr(0, 2) == "%d") {
      std::size_t digits = 0;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      if (digits == 0) return false;
      if (numbers) numbers->emplace_back(line.substr(0, digits));
      line.remove_prefix(digits);
      pattern.remove_prefix(2);
      continue;
    }
    const std::size_t literal = std::min(pattern.find("%d"), pattern.size());
    if (line.substr(0, literal) != pattern.substr(0, literal)) return false;
    line.remove_prefix(literal);
    pattern.remove_prefix(literal);
  }
  return line.empty();
}

class RunControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = {{"k1", "s1"}, {"k2", "s2"}};
    market->answer = [](const std::string&, const std::string& offerId) {
      return testing::OfferAnswer("<subject>S" + offerId + "</subject><amount>1</amount>");
    };
    controller = std::make_unique<RunController>(list, ui, pool);
    controller->SetNetworkFactory([this] { return std::make_unique<FakeNetwork>(market); });
    controller->SetSaveTarget(SaveTarget::FromPath(PackagePath()));
  }
  void TearDown() override { controller.reset(); }

  std::string PackagePath() const { return (folder / "aliT1.csv").string(); }
  void AddRows(int count, int firstId = 1) {
    for (int i = 0; i < count; ++i)
      list.AppendRow("n" + std::to_string(firstId + i), "", "", std::to_string(firstId + i));
  }
  // Waits until every running worker of the paused run is held by the pause: from then on
  // nothing can happen until it is resumed or stopped.
  bool AllParked() const {
    return WaitUntil([this] { return controller->Workers().AllParked(); });
  }

  testing::TempFolder m_temp{"marrowfin-run"};
  const fs::path folder = m_temp.path();
  api::CredentialPool pool;
  itemlist::ItemList list;
  RecordingUi ui;
  std::shared_ptr<FakeMarket> market = std::make_shared<FakeMarket>();
  std::unique_ptr<RunController> controller;
};

TEST_F(RunControllerTest, EmptyListDoesNothing) {
  EXPECT_EQ(controller->StartRun(), StartResult::kEmptyList);
  EXPECT_TRUE(ui.ShownMessages().empty());
  EXPECT_EQ(ui.LineCount(), 0u);
  EXPECT_EQ(controller->State(), RunState::kIdle);
}

TEST_F(RunControllerTest, EmptyPackagePathIsRefusedWithItsMessage) {
  AddRows(2);
  list.AppendRow("x", "", "", "");
  controller->SetPackagePath("");
  EXPECT_EQ(controller->StartRun(), StartResult::kNoPackagePath);
  ASSERT_EQ(ui.ShownMessages().size(), 1u);
  EXPECT_EQ(ui.ShownMessages()[0].text, "请检查保存的文件名是否正确！");
  EXPECT_EQ(ui.ShownMessages()[0].title, "提示");
  EXPECT_EQ(list.RowCount(), 3);  // untouched
  EXPECT_EQ(ui.LineCount(), 0u);
}

TEST_F(RunControllerTest, AThousandRowsRunAThousandAndOneAreRefused) {
  AddRows(1000);
  list.AppendRow("no id", "", "", "");
  EXPECT_EQ(controller->StartRun(), StartResult::kTooManyRows);
  ASSERT_EQ(ui.ShownMessages().size(), 1u);
  EXPECT_EQ(ui.ShownMessages()[0].text,
            "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！");
  EXPECT_EQ(ui.ShownMessages()[0].title, "提示");
  EXPECT_EQ(list.RowCount(), 1001);
  EXPECT_EQ(ui.LineCount(), 0u);

  list.DeleteRow(1000);
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  const RunOutcome outcome = controller->LastOutcome();
  EXPECT_TRUE(outcome.completed);
  EXPECT_TRUE(outcome.packageWritten);
  EXPECT_EQ(outcome.totalItems, 1000);
  EXPECT_EQ(outcome.succeededItems, 1000);
  EXPECT_EQ(ui.MessagesContaining("  开始下载 第：").size(), 2000u);  // item and main-picture lines
  EXPECT_EQ(ui.MessagesContaining(" 个宝贝 下载完成！").size(),
            1001u);  // the items and the completion
}

TEST_F(RunControllerTest, RowsWithoutIdAreRemovedAndTheRestCounted) {
  AddRows(2);
  list.AppendRow("x", "", "", "");
  list.AppendRow("y", "", "", " ");  // a space is an id
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_EQ(ui.Messages()[0], "  去除空ID宝贝【实际宝贝数量为3  个宝贝】");
  EXPECT_EQ(list.RowCount(), 3);
  EXPECT_EQ(controller->Counters().totalItems, 3);
}

// Each offer is packaged once: its repeats go before the run, with the rows without id, and the
// log says how many; the count line gives what is left.
TEST_F(RunControllerTest, RepeatedOffersArePackagedOnceAndCounted) {
  AddRows(3);     // 1, 2, 3
  AddRows(2, 2);  // 2 and 3 again
  list.AppendRow("x", "", "", "");
  list.AppendRow("x", "", "", "");  // rows without id are never repeats of each other
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  ASSERT_GE(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0], "  去除重复宝贝【跳过重复的宝贝2  个，每个宝贝只生成一次】");
  EXPECT_EQ(ui.Messages()[1], "  去除空ID宝贝【实际宝贝数量为3  个宝贝】");
  EXPECT_EQ(list.Rows(), (std::vector<itemlist::ItemRow>{
                             {"n1", "", "", "1"}, {"n2", "", "", "2"}, {"n3", "", "", "3"}}));
  EXPECT_EQ(list.countLabel(), "3");
  const RunOutcome outcome = controller->LastOutcome();
  EXPECT_EQ(outcome.totalItems, 3);
  EXPECT_EQ(outcome.succeededItems, 3);
  const std::string file = ReadFile(PackagePath());
  std::multiset<std::string> titles;
  std::istringstream body(file.substr(package::TaobaoPackageHeader().size()));
  for (std::string line; std::getline(body, line);) titles.insert(line.substr(0, line.find(',')));
  EXPECT_EQ(titles, (std::multiset<std::string>{"\"S1\"", "\"S2\"", "\"S3\""}));
}

TEST_F(RunControllerTest, NoItemsWritesTheHeaderAlone) {
  list.AppendRow("x", "", "", "");
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  const std::vector<std::string> lines = ui.Messages();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  去除空ID宝贝【实际宝贝数量为0  个宝贝】");
  std::vector<std::string> worker;
  EXPECT_TRUE(MatchLine(
      lines[1], " 线程：%d 第：0/0 个宝贝 下载完成！成功： 0 失败：0 正在写文件...", &worker))
      << lines[1];
  ASSERT_EQ(worker.size(), 1u);
  EXPECT_TRUE(worker[0] >= "1" && worker[0] <= "5" && worker[0].size() == 1) << worker[0];
  EXPECT_EQ(lines[2], " 文件写成功！");
  EXPECT_EQ(ReadFile(PackagePath()), package::TaobaoPackageHeader());
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].total, 0);
  EXPECT_EQ(ui.Summaries()[0].succeeded, 0);
  EXPECT_EQ(ui.Summaries()[0].failed, 0);
  EXPECT_TRUE(fs::is_directory(folder / "aliT1"));
}

TEST_F(RunControllerTest, CompletionLineNamesTheCompletingWorkersLastItem) {
  market->latency = 2ms;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    list.DeleteAllRows();
    AddRows(3);
    market->answer = [](const std::string&, const std::string& offerId) {
      return testing::OfferAnswer(offerId == "2" ? "<amount>1</amount>" : "<subject>S</subject>");
    };
    const std::size_t before = ui.LineCount();
    ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
    ASSERT_TRUE(controller->WaitUntilIdle());
    std::vector<std::string> lines = ui.Messages();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    std::map<std::string, std::string> lastItem;  // worker -> last item number
    int completions = 0;
    for (const std::string& line : lines) {
      std::vector<std::string> m;
      if (MatchLine(line, "线程：%d  开始下载 第：%d/3 个宝贝:n%d", &m)) lastItem[m[0]] = m[1];
      m.clear();
      if (MatchLine(line, " 线程：%d 第：%d/3 个宝贝 下载完成！成功： 2 失败：1 正在写文件...",
                    &m)) {
        ++completions;
        const std::string expected = lastItem.count(m[0]) ? lastItem[m[0]] : "0";
        EXPECT_EQ(m[1], expected) << line;
      }
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(lines.back(), " 文件写成功！");
  }
}

TEST_F(RunControllerTest, WriteFailureIsLoggedAndReported) {
  AddRows(2);
  fs::create_directories(folder / "sub");
  const std::string path = (folder / "sub" / "p.csv").string();
  controller->SetSaveTarget(SaveTarget::FromPath(path));
  market->Hold();  // the folder goes away while the run is going on
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  fs::rename(folder / "sub", folder / "gone");
  market->ReleaseAll();
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_EQ(ui.Messages().back(), " 文件写失败：" + path);
  EXPECT_TRUE(controller->LastOutcome().completed);
  EXPECT_FALSE(controller->LastOutcome().packageWritten);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].succeeded, 2);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(RunControllerTest, TheWholeSaveTargetIsTakenWhenTheRunStarts) {
  AddRows(3);
  market->answer = [](const std::string&, const std::string& offerId) {
    return testing::OfferAnswer("<subject>S" + offerId +
                                "</subject><imageList><originalImageURI>http://img/" + offerId +
                                ".jpg</originalImageURI></imageList>");
  };
  for (const char* id : {"1", "2", "3"})
    market->pictures["http://img/" + std::string(id) + ".jpg"] = testing::JpegBytes(id);
  market->Hold();  // the run cannot complete before the path is typed
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  const std::string typed = (folder / "typed.csv").string();
  controller->SetPackagePath(typed);  // typing sets the next run's whole target
  EXPECT_EQ(controller->saveTarget(), SaveTarget::FromPath(typed));
  market->ReleaseAll();
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_TRUE(fs::exists(PackagePath()));
  EXPECT_FALSE(fs::exists(typed));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "aliT1"), {}), 3);
  EXPECT_FALSE(fs::exists(folder / "typed"));

  // The next run writes where the typed path says, package and pictures.
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_TRUE(fs::exists(typed));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "typed"), {}), 3);
}

// Two runs of one save target would each write the package of its own records only, and set
// each other's journal aside: the second is refused while the first holds the target, whatever
// the extension, and may start once the first has ended.
TEST_F(RunControllerTest, ARunIsRefusedWhileAnotherWritesTheSameTarget) {
  AddRows(2);
  market->Hold();
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);

  itemlist::ItemList otherList;
  otherList.AppendRow("n9", "", "", "9");
  RecordingUi otherUi;
  RunController other(otherList, otherUi, pool);
  other.SetNetworkFactory([this] { return std::make_unique<FakeNetwork>(market); });
  other.SetPackagePath((folder / "aliT1.txt").string());
  const std::string journal = testing::ReadFile(folder / "aliT1.journal");
  EXPECT_EQ(other.StartRun(), StartResult::kSaveTargetBusy);
  ASSERT_EQ(otherUi.ShownMessages().size(), 1u);
  EXPECT_EQ(otherUi.ShownMessages()[0].text,
            text::GbkToUtf8(SaveTargetBusyMessage(
                SaveTarget::FromPath(folder.string() + "/aliT1.txt"), ThisProcessText())));
  EXPECT_EQ(otherUi.LineCount(), 0u);
  EXPECT_EQ(testing::ReadFile(folder / "aliT1.journal"), journal);  // not set aside

  market->ReleaseAll();
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_FALSE(fs::exists(folder / "aliT1.lock"));
  EXPECT_EQ(other.StartRun(), StartResult::kStarted);
  ASSERT_TRUE(other.WaitUntilIdle());
  EXPECT_TRUE(other.LastOutcome().packageWritten);
}

// Each refused target: its message, and nothing else happened (no request, no log line, the
// rows without id still there). The run's own checks come first.
TEST_F(RunControllerTest, UnusableSaveTargetsAreRefusedBeforeAnyDownload) {
  const std::string kNotAFile =
      "这个位置已有的不是普通文件（文件夹、管道、设备等），无法写入，请更换保存路径：";
  const std::string kUnfitForAddresses =
      "保存路径中有描述图片地址不能含有的字符（双引号、问号、反斜杠或控制字符），请更换保存路径：";
  std::ofstream(folder / "blocker") << "a file where a folder is needed";
  std::ofstream(folder / "taken") << "a file where the picture folder goes";
  fs::create_directories(folder / "dir.csv");
  const std::string f = folder.string() + "/";
  const struct {
    std::string utf8Path;
    std::string message;
  } cases[] = {
      {f + "out.d/shop", "请检查文件名是否正确！"},
      {f + ".hidden.csv", "请检查文件名是否正确！"},
      {f + "out/", "请检查文件名是否正确！"},
      {f + "😀.csv", "保存路径中有数据包无法保存的字符，请更换保存路径：" + f + "?.csv"},
      {f + "blocker/p.csv",
       "保存文件夹无法创建（路径中有同名的文件），请检查保存路径：" + f + "blocker/"},
      {f + "blocker/sub/p.csv",
       "保存文件夹无法创建（路径中有同名的文件），请检查保存路径：" + f + "blocker/sub/"},
      {f + "dir.csv", kNotAFile + f + "dir.csv"},
      {f + "fifo.csv", kNotAFile + f + "fifo.csv"},
      {f + "piped.csv", kNotAFile + f + "piped.journal"},
      {f + "taken.csv", "图片文件夹无法创建或写入，请检查保存路径：" + f + "taken"},
      {f + "a\"><script>/p.csv", kUnfitForAddresses + f + "a\"><script>/p.csv"},
      {f + "what?/p.csv", kUnfitForAddresses + f + "what?/p.csv"},
  };
  ASSERT_EQ(::mkfifo((folder / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "piped.journal").c_str(), 0600), 0);
  AddRows(3);
  list.AppendRow("no id", "", "", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8Path);
    const std::size_t shown = ui.ShownMessages().size();
    controller->SetSaveTarget(SaveTarget::FromUtf8Path(c.utf8Path));
    EXPECT_EQ(controller->StartRun(), StartResult::kUnusableSaveTarget);
    ASSERT_EQ(ui.ShownMessages().size(), shown + 1);
    EXPECT_EQ(ui.ShownMessages().back().text, c.message);
    EXPECT_EQ(ui.ShownMessages().back().title, "提示");
    EXPECT_EQ(controller->State(), RunState::kIdle);
  }
  EXPECT_TRUE(market->Requests().empty());
  EXPECT_EQ(ui.LineCount(), 0u);
  EXPECT_EQ(list.RowCount(), 4);
  EXPECT_TRUE(fs::is_fifo(folder / "fifo.csv"));
  EXPECT_TRUE(fs::is_fifo(folder / "piped.journal"));
  EXPECT_FALSE(fs::exists(folder / "what?"));
  // The desktop program looks for an unfinished run before it starts one: a FIFO in the
  // journal's place holds none, and is not waited on.
  controller->SetSaveTarget(SaveTarget::FromUtf8Path(f + "piped.csv"));
  EXPECT_FALSE(controller->FindUnfinishedRun({}).has_value());

  // The empty list and the row limit are checked first, with their own results.
  controller->SetSaveTarget(SaveTarget::FromPath(f + ".hidden.csv"));
  const std::size_t shown = ui.ShownMessages().size();
  list.ReplaceRows({});
  EXPECT_EQ(controller->StartRun(), StartResult::kEmptyList);
  AddRows(kMaxRunRows + 1);
  EXPECT_EQ(controller->StartRun(), StartResult::kTooManyRows);
  ASSERT_EQ(ui.ShownMessages().size(), shown + 1);
  EXPECT_EQ(ui.ShownMessages().back().text,
            "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！");
}

// An import folder the picture addresses could not name (only a hand-edited settings file
// brings one: the page and the command line refuse it first) stops the run before the target is
// prepared, saying why; a folder of GBK characters a Windows folder can hold starts it.
TEST_F(RunControllerTest, AnImportFolderThePicturesCannotNameIsRefusedBeforeAnything) {
  AddRows(2);
  const std::string longFolder = "D:\\" + std::string(238, 'a');
  const struct {
    std::string importFolder;  // GBK
    std::string message;
  } refused[] = {
      // A first byte before a byte that cannot follow it, and a first byte at the end.
      {"D:\\\x81/x", "导入电脑上的数据包文件夹中有数据包无法保存的字符，请更换文件夹：D:\\?/x"},
      {"D:\\\x81", "导入电脑上的数据包文件夹中有数据包无法保存的字符，请更换文件夹：D:\\?"},
      {"D:\\a\"><script>alert(1)</script>",
       "导入电脑上的数据包文件夹中有 Windows "
       "文件夹不能含有的字符“\"”，请更换文件夹：D:\\a\"><script>"
       "alert(1)</script>"},
      {"D:\\a\tb",
       "导入电脑上的数据包文件夹中有 Windows 文件夹不能含有的字符“U+0009”，请更换文件夹：D:\\a\tb"},
      {"D:\\a:b", "导入电脑上的数据包文件夹中有不在盘符后的冒号，请更换文件夹：D:\\a:b"},
      {longFolder, "导入电脑上的数据包文件夹超过 240 个字符，请更换文件夹：" + longFolder},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    RunChoices choices;
    choices.importFolder = c.importFolder;
    const std::size_t shown = ui.ShownMessages().size();
    EXPECT_EQ(controller->StartRun(choices), StartResult::kUnusableImportFolder);
    ASSERT_EQ(ui.ShownMessages().size(), shown + 1);
    EXPECT_EQ(ui.ShownMessages().back().text, c.message);
    EXPECT_EQ(ui.ShownMessages().back().title, "提示");
    EXPECT_EQ(controller->State(), RunState::kIdle);
  }
  EXPECT_FALSE(fs::exists(folder / "aliT1"));
  EXPECT_TRUE(market->Requests().empty());
  EXPECT_EQ(ui.LineCount(), 0u);

  RunChoices choices;
  choices.importFolder = text::Utf8ToGbk("D:\\淘宝数据包");
  ASSERT_EQ(controller->StartRun(choices), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_EQ(controller->LastOutcome().succeededItems, 2);
}

// A name without any "." is completed as "更改" completes it, and the target shows it.
TEST_F(RunControllerTest, APathWithoutAnyDotBecomesACsvPackageBesideItsPictures) {
  AddRows(2);
  controller->SetPackagePath((folder / "pkg").string());
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_EQ(controller->saveTarget(), SaveTarget::FromPath((folder / "pkg.csv").string()));
  EXPECT_TRUE(fs::is_regular_file(folder / "pkg.csv"));
  EXPECT_TRUE(fs::is_directory(folder / "pkg"));
  EXPECT_TRUE(controller->LastOutcome().packageWritten);
}

TEST_F(RunControllerTest, TemporaryFilesOfAKilledRunAreRemovedAtTheStart) {
  const long ended = testing::EndedProcessId();
  const fs::path pictures = folder / "aliT1";
  fs::create_directories(pictures / "title");
  const fs::path stale[] = {pictures / text::TempFileName("0a.tbi", ended, 1),
                            pictures / "title" / text::TempFileName("1b.jpg", ended, 2),
                            folder / text::TempFileName("aliT1.csv", ended, 3),
                            folder / text::TempFileName("aliT1.failed.txt", ended, 4)};
  const fs::path kept[] = {pictures / "0a.tbi",
                           pictures / text::TempFileName("2c.tbi", ::getpid(), 3),
                           folder / text::TempFileName("other.csv", ended, 1)};
  for (const fs::path& file : stale) std::ofstream(file) << "x";
  for (const fs::path& file : kept) std::ofstream(file) << "x";
  list.AppendRow("no id", "", "", "");
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  for (const fs::path& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(RunControllerTest, EveryRecordIsCountedOnceAndTheFileHoldsThem) {
  AddRows(40);
  market->answer = [](const std::string&, const std::string& offerId) {
    return testing::OfferAnswer(
        std::stoi(offerId) % 4 == 0 ? "<amount>1</amount>" : "<subject>S" + offerId + "</subject>");
  };
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  const RunOutcome outcome = controller->LastOutcome();
  EXPECT_EQ(outcome.succeededItems, 30);
  EXPECT_EQ(outcome.failedItems, 10);
  const std::string file = ReadFile(PackagePath());
  ASSERT_EQ(file.substr(0, package::TaobaoPackageHeader().size()), package::TaobaoPackageHeader());
  std::multiset<std::string> titles;
  std::istringstream body(file.substr(package::TaobaoPackageHeader().size()));
  for (std::string line; std::getline(body, line);) titles.insert(line.substr(0, line.find(',')));
  std::multiset<std::string> expected;
  for (int i = 1; i <= 40; ++i)
    if (i % 4 != 0) expected.insert("\"S" + std::to_string(i) + "\"");
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(ui.Summaries().size(), 1u);
}

TEST_F(RunControllerTest, StopEndsAHangingRunAtOnceAndLeavesNothingBehind) {
  AddRows(10);
  market->Hold();  // no answer unless cancelled
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(market->WaitForRequests(5));
  controller->StopRun();
  EXPECT_EQ(controller->State(), RunState::kIdle);
  const std::size_t lines = ui.LineCount();
  // Every worker has ended: nothing is left that could write.
  EXPECT_EQ(controller->Workers().running, 0);
  EXPECT_EQ(ui.LineCount(), lines);
  EXPECT_FALSE(fs::exists(PackagePath()));
  EXPECT_TRUE(ui.Summaries().empty());
  EXPECT_FALSE(controller->LastOutcome().completed);
  EXPECT_EQ(controller->Counters().claimedItems, 5);
}

TEST_F(RunControllerTest, PauseResumeStopAndRestartCycles) {
  AddRows(400);
  std::atomic<bool> editing{true};
  // The user keeps editing the list while runs go on.
  std::thread editor([&] {
    std::mt19937 random(7);
    int next = 1000;
    while (editing) {
      switch (random() % 4) {
        case 0:
          list.DeleteRow(static_cast<int>(random() % 400));
          break;
        case 1:
          list.AppendRow("e", "", "", std::to_string(next++));
          break;
        case 2: {
          std::vector<itemlist::ItemRow> rows = list.Rows();
          if (!rows.empty()) rows.pop_back();
          list.ReplaceRows(std::move(rows));
          break;
        }
        default:
          list.SetCellText(static_cast<int>(random() % 100), 3, "");
          break;
      }
      // Pacing, not waiting for anything: the edits are spread over the runs rather than
      // crowding the workers out of the list's lock.
      std::this_thread::sleep_for(1ms);
    }
  });

  for (int cycle = 0; cycle < 6; ++cycle) {
    SCOPED_TRACE(cycle);
    if (list.RowCount() < 400) AddRows(100, 5000 + cycle * 100);
    if (list.RowCount() > kMaxRunRows) list.ReplaceRows({});
    fs::remove(PackagePath());
    const std::size_t summariesBefore = ui.Summaries().size();
    // The run goes only as far as the answers let it, so it is still going when paused and
    // stopped however slow the machine.
    market->Hold();
    const std::size_t answeredBeforeStart = market->AnswerCount();
    ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
    EXPECT_EQ(controller->StartRun(), StartResult::kBusy);
    market->Release(10);
    ASSERT_TRUE(market->WaitForAnswers(answeredBeforeStart + 10));

    ASSERT_EQ(controller->TogglePause(), RunState::kPaused);
    const std::size_t pausedLines = ui.LineCount();
    const RunSnapshot paused = controller->Counters();
    market->ReleaseAll();  // the answers asked for arrive during the pause
    ASSERT_TRUE(market->WaitUntilNoneHeld());
    ASSERT_TRUE(AllParked());  // the answers have been taken in; nothing may show
    EXPECT_EQ(ui.LineCount(), pausedLines);
    EXPECT_EQ(controller->Counters().claimedItems, paused.claimedItems);
    EXPECT_EQ(controller->Counters().succeededItems, paused.succeededItems);
    EXPECT_FALSE(fs::exists(PackagePath()));

    market->Hold();
    const std::size_t answeredBeforeResume = market->AnswerCount();
    ASSERT_EQ(controller->TogglePause(), RunState::kRunning);
    market->Release(5);
    ASSERT_TRUE(market->WaitForAnswers(answeredBeforeResume + 5));
    controller->StopRun();
    const std::size_t stoppedLines = ui.LineCount();
    const RunSnapshot stopped = controller->Counters();
    EXPECT_LE(stopped.succeededItems, stopped.claimedItems);
    EXPECT_LE(stopped.claimedItems, stopped.totalItems + kWorkerCount);
    EXPECT_EQ(controller->Workers().running, 0);  // nothing is left that could write
    EXPECT_EQ(ui.LineCount(), stoppedLines);
    EXPECT_EQ(ui.Summaries().size(), summariesBefore);
    EXPECT_FALSE(fs::exists(PackagePath()));
    EXPECT_EQ(controller->State(), RunState::kIdle);

    // Stopping a paused run works too.
    ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
    EXPECT_TRUE(controller->Pause());
    controller->StopRun();
    EXPECT_FALSE(controller->Resume());
  }

  // A last run left alone completes, and its numbers add up.
  market->ReleaseAll();
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  EXPECT_EQ(controller->TogglePause(), RunState::kPaused);
  EXPECT_EQ(controller->TogglePause(), RunState::kRunning);
  ASSERT_TRUE(controller->WaitUntilIdle());
  editing = false;
  editor.join();
  const RunOutcome outcome = controller->LastOutcome();
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.succeededItems + outcome.failedItems, outcome.totalItems);
  ASSERT_EQ(ui.Summaries().size(), 1u);
  EXPECT_EQ(ui.Summaries()[0].total, outcome.totalItems);
  EXPECT_TRUE(fs::exists(PackagePath()));
  for (const std::string& line : ui.Messages())
    EXPECT_EQ(line.rfind("!BAD!", 0), std::string::npos);
}

TEST_F(RunControllerTest, PausedCompletionWaitsForResume) {
  AddRows(1);
  market->Hold();  // the answer comes only once the run is paused
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(market->WaitForRequests(1));
  ASSERT_TRUE(controller->Pause());
  market->ReleaseAll();
  ASSERT_TRUE(market->WaitForAnswers(1));
  ASSERT_TRUE(AllParked());       // the answer has been taken in; no line may come
  EXPECT_EQ(ui.LineCount(), 2u);  // the clean-up line and the first item line
  EXPECT_FALSE(fs::exists(PackagePath()));
  EXPECT_TRUE(controller->Resume());
  ASSERT_TRUE(controller->WaitUntilIdle());
  EXPECT_TRUE(fs::exists(PackagePath()));
  EXPECT_EQ(ui.Summaries().size(), 1u);
}

TEST_F(RunControllerTest, DestroyingTheControllerStopsItsRun) {
  AddRows(20);
  market->Hold();
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  controller.reset();
  EXPECT_TRUE(ui.Summaries().empty());
  EXPECT_FALSE(fs::exists(PackagePath()));
}

}  // namespace
}  // namespace marrowfin::pipeline
