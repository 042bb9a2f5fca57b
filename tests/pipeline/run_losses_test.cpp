// What a run loses on its way is told: picture files that could not be written are counted in
// the run's outcome; a picture or answer the network refused for its size or its address is a
// failed download as any other, with a line of the log that says why.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "itemlist/item_list.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/run_controller.h"
#include "pipeline/stages/description.h"
#include "pipeline/stages/main_pictures.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/offer_answer.h"
#include "support/picture_bytes.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using net::TransferStatus;
using testing::JpegBytes;
using testing::OfferAnswer;
using testing::ReadFile;
using testing::RecordingUi;

// A network that ends each download as its table says (unknown addresses: kFailed) and answers
// open-API requests from a handler of the offer id.
class StatusNetwork final : public RunNetwork {
 public:
  struct Table {
    std::map<std::string, net::TransferResult> downloads;
    std::function<PageAnswer(const std::string& offerId)> answer;
    mutable std::atomic<int> requests{0};  // pictures asked for
  };
  explicit StatusNetwork(std::shared_ptr<const Table> table) : m_table(std::move(table)) {}

  PageAnswer FetchPage(std::string_view url) override {
    const std::string address(url);
    const std::size_t idStart = address.find("offerId=");
    const std::size_t idEnd = address.find('&', idStart);
    if (idStart == std::string::npos || !m_table->answer) return {};
    return m_table->answer(address.substr(idStart + 8, idEnd - idStart - 8));
  }
  net::TransferResult DownloadBytes(std::string_view url) override {
    m_table->requests.fetch_add(1);
    const auto found = m_table->downloads.find(std::string(url));
    if (found == m_table->downloads.end()) return {{}, TransferStatus::kFailed};
    return found->second;
  }
  void Cancel() override {}

 private:
  std::shared_ptr<const Table> m_table;
};

net::TransferResult Completed(const std::string& body) {
  return {text::ToBytes(body), TransferStatus::kCompleted};
}

class RunLossesTest : public ::testing::Test {
 protected:
  // A run context writing to folder/pkg.csv (picture folder folder/pkg, made when made is set).
  std::unique_ptr<RunContext> MakeRun(bool made = true) {
    if (made) fs::create_directories(folder / "pkg");
    RunContext::Services services;
    services.itemList = &list;
    services.ui = &ui;
    services.credentials = &pool;
    services.choices.failedPictureMode = FailedPictureMode::kDelete;
    services.saveTarget = SaveTarget::FromPath(folder.string() + "/pkg.csv");
    auto run = std::make_unique<RunContext>(services, std::make_unique<StatusNetwork>(table));
    run->counters().totalItems = 1;
    return run;
  }
  // Saves the one main picture at address of an item titled "t" into record, as a worker of run.
  static MainPicturesResult SaveOneMainPicture(RunContext& run, const std::string& address,
                                               package::OfferRecord& record) {
    WorkerContext worker(run, 1);
    const std::string answer =
        OfferAnswer("<imageList><originalImageURI>" + address + "</originalImageURI></imageList>");
    worker.document.LoadFromBytes(std::string_view(answer), true, true);
    record.title = "t";
    return SaveMainPictures(worker, record).result;
  }

  testing::TempFolder m_temp{"marrowfin-losses"};
  const fs::path folder = m_temp.path();
  std::shared_ptr<StatusNetwork::Table> table = std::make_shared<StatusNetwork::Table>();
  itemlist::ItemList list;
  api::CredentialPool pool{{"k1", "s1"}};
  RecordingUi ui;
};

// Each way a download can end, for a main picture: a picture that came is saved under its entry;
// any other gets no file and no entry, and a line says why. A picture that did not come is asked
// for once more; one the network layer refused for its size or its address is not, and the
// refusal has its own line.
TEST_F(RunLossesTest, MainPicturesThatDoNotComeAreLeftOutWithTheirReason) {
  const std::string address = "http://img/p.jpg";
  const std::string failedLine = "  主图下载失败 第：1 张：" + address + "，";
  const struct {
    const char* what;
    net::TransferResult result;
    std::string file;        // empty: no file, no entry
    int requests;            // how often the picture is asked for
    std::string refusal;     // the network layer's line before the picture's own; empty: none
    std::string failedLine;  // after the picture's own line; empty: none
    int unwritten = 0;       // picture files counted as not written
  } cases[] = {
      {"completed", Completed(JpegBytes("bytes")), JpegBytes("bytes"), 1, "", ""},
      {"completed empty", Completed(""), "", 2, "", failedLine + "内容为空"},
      // An error page, or bytes cut off before the picture's whole signature, is no picture.
      {"not a picture", Completed("<html>gone</html>"), "", 2, "", failedLine + "不是图片"},
      {"half a signature", Completed("\x89PNG\r\n"), "", 2, "", failedLine + "不是图片"},
      // The bytes came: our loss, counted, not asked for again.
      {"not written",
       {{}, TransferStatus::kNotWritten, 0, EACCES},
       "",
       1,
       "",
       failedLine + "写入失败（没有写入权限）",
       1},
      {"failed", {{}, TransferStatus::kFailed}, "", 2, "", failedLine + "无应答"},
      {"timed out", {{}, TransferStatus::kTimedOut}, "", 2, "", failedLine + "应答超时"},
      {"too large",
       {{}, TransferStatus::kTooLarge},
       "",
       1,
       "  图片超过16MB，未下载：" + address,
       failedLine + "文件过大"},
      {"refused address",
       {{}, TransferStatus::kRefusedAddress},
       "",
       1,
       "  图片地址指向本机或内网，未下载：" + address,
       failedLine + "地址被拒绝"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder / "pkg");
    table->downloads[address] = c.result;
    const std::size_t before = ui.LineCount();
    const int requestsBefore = table->requests.load();
    std::unique_ptr<RunContext> run = MakeRun();
    package::OfferRecord record;
    const MainPicturesResult result = SaveOneMainPicture(*run, address, record);
    EXPECT_EQ(table->requests.load() - requestsBefore, c.requests);
    if (c.file.empty()) {
      EXPECT_EQ(result, MainPicturesResult::kNoneSaved);
      EXPECT_EQ(record.pictureField, "");
      EXPECT_TRUE(fs::is_empty(folder / "pkg"));
    } else {
      EXPECT_EQ(result, MainPicturesResult::kSaved);
      const std::string name = record.pictureField.substr(0, 32);
      EXPECT_EQ(record.pictureField, name + ":1:0:|;");
      EXPECT_EQ(ReadFile(folder / "pkg" / (name + ".tbi")), c.file);
    }
    std::vector<std::string> lines = ui.Messages();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    // The pictures are downloaded before they are saved: a refusal is told first.
    std::vector<std::string> expected;
    if (!c.refusal.empty()) expected.push_back(c.refusal);
    expected.push_back("  正在下载 第：1  张 宝贝主图数据... ");
    if (!c.failedLine.empty()) expected.push_back(c.failedLine);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run->UnwrittenPictures(), c.unwritten);
    EXPECT_FALSE(run->gate().stopped());
  }
}

// A picture whose bytes found a full disk ends the run as a stop does, at once, naming the
// picture folder and the reason: every later picture would fail the same way, and blaming the
// marketplace for them would fail items that a continued run can finish.
TEST_F(RunLossesTest, APictureThatFindsTheDiskFullEndsTheRun) {
  const std::string address = "http://img/p.jpg";
  for (const int error : {ENOSPC, EDQUOT}) {
    SCOPED_TRACE(error);
    table->downloads[address] = {{}, TransferStatus::kNotWritten, 0, error};
    const std::size_t before = ui.LineCount();
    std::unique_ptr<RunContext> run = MakeRun();
    package::OfferRecord record;
    EXPECT_EQ(SaveOneMainPicture(*run, address, record), MainPicturesResult::kStopped);
    EXPECT_TRUE(run->gate().stopped());
    const std::string folderText = folder.string() + "/pkg";
    std::vector<std::string> lines = ui.Messages();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    EXPECT_EQ(lines, (std::vector<std::string>{" 无法写入 " + folderText + "（" +
                                               (error == ENOSPC ? "磁盘已满" : "磁盘配额已满") +
                                               "），已停止：没有写数据包，已下载的图片文件留在 " +
                                               folderText}));
    EXPECT_EQ(run->Outcome().unwritableFile, folderText);
    EXPECT_EQ(run->Outcome().writeError, error);
    EXPECT_EQ(run->UnwrittenPictures(), 0);
  }
}

// A description picture refused for its size is handled by the failed-picture mode (here:
// deleted), and each refused download says so.
TEST_F(RunLossesTest, DescriptionPicturesRefusedForSizeFollowTheFailedPictureMode) {
  ui.downloadDescriptionPictures = true;
  table->downloads["http://h/big.jpg"] = {{}, TransferStatus::kTooLarge};
  table->downloads["http://h/ok.gif"] = Completed("GIF89a-bytes");
  std::unique_ptr<RunContext> run = MakeRun();
  WorkerContext worker(*run, 1);
  worker.itemNumber = 1;
  package::OfferRecord record;
  record.title = "t";
  record.description =
      CleanDescription("&lt;IMG src=\"http://h/big.jpg\"&gt;&lt;IMG src=\"http://h/ok.gif\"&gt;");
  DescriptionPictureCounts counts;
  ASSERT_TRUE(ProcessDescriptionPictures(worker, record, &counts));
  EXPECT_EQ(counts, (DescriptionPictureCounts{1, 0, 1}));
  const std::string okFile = text::Md5Hex("h/ok.gif", true) + ".gif";
  EXPECT_EQ(record.description, "<IMG src=\"\"\"\"><IMG src=\"\"file://" + folder.string() +
                                    "/pkg/t/" + okFile + "\"\">");
  EXPECT_EQ(ReadFile(folder / "pkg" / "t" / okFile), "GIF89a-bytes");
  // The pass downloads before it handles its pictures: the refusals are told first.
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{
                               "  图片超过16MB，未下载：http://h/big.jpg",  // its type
                               "  图片超过16MB，未下载：http://h/big.jpg",  // its bytes
                               " 线程：1  正在下载第:1/1 个宝贝 描述图片 1/2",
                               " 线程：1  第:1/1 个宝贝 描述图片 字节集为0 已经删除 1/2",
                               " 线程：1  正在下载第:1/1 个宝贝 描述图片 2/2",
                           }));
}

// A picture folder removed while the run goes on is made again; picture files that cannot be
// written are counted.
TEST_F(RunLossesTest, PictureFilesThatCannotBeWrittenAreCounted) {
  table->downloads["http://img/a.jpg"] = Completed(JpegBytes("a"));
  table->downloads["http://img/b.jpg"] = Completed(JpegBytes("b"));
  const std::string answer = OfferAnswer(
      "<imageList><originalImageURI>http://img/a.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/b.jpg</originalImageURI></imageList>");
  {
    std::unique_ptr<RunContext> run = MakeRun(false);  // the picture folder is missing
    WorkerContext worker(*run, 1);
    worker.document.LoadFromBytes(std::string_view(answer), true, true);
    package::OfferRecord record;
    record.title = "t";
    const MainPictures saved = SaveMainPictures(worker, record);
    ASSERT_EQ(saved.result, MainPicturesResult::kSaved);
    EXPECT_EQ(run->UnwrittenPictures(), 0);
    ASSERT_EQ(saved.files.size(), 2u);
    EXPECT_EQ(ReadFile(saved.files[1]), JpegBytes("b"));
  }
  {
    ui.downloadDescriptionPictures = true;
    std::unique_ptr<RunContext> run = MakeRun();
    std::ofstream(folder / "pkg" / "t") << "a file where the title's folder goes";
    WorkerContext worker(*run, 1);
    worker.itemNumber = 1;
    package::OfferRecord record;
    record.title = "t";
    record.description = CleanDescription(
        "&lt;IMG src=\"http://img/a.jpg\"&gt;&lt;td background=\"http://img/b.jpg\"&gt;");
    ASSERT_TRUE(ProcessDescriptionPictures(worker, record));
    EXPECT_EQ(run->UnwrittenPictures(), 2);
  }
}

class RunOutcomeLossesTest : public RunLossesTest {
 protected:
  void SetUp() override {
    controller = std::make_unique<RunController>(list, ui, pool);
    controller->SetNetworkFactory([this] { return std::make_unique<StatusNetwork>(table); });
    controller->SetPackagePath(folder.string() + "/aliT1.csv");
  }
  void TearDown() override { controller.reset(); }

  std::unique_ptr<RunController> controller;
};

TEST_F(RunOutcomeLossesTest, TheOutcomeCountsUnwrittenPicturesAndTooLargeAnswersAreLogged) {
  ui.downloadDescriptionPictures = true;
  table->downloads["http://img/a.jpg"] = Completed(JpegBytes("a"));
  table->answer = [](const std::string& offerId) -> PageAnswer {
    if (offerId == "2") return PageAnswer(TransferStatus::kTooLarge);
    return text::ToBytes(OfferAnswer("<subject>S" + offerId +
                                     "</subject><details>&lt;IMG src=\"http://img/a.jpg\"&gt;"
                                     "</details>"));
  };
  list.AppendRow("n1", "", "", "1");
  list.AppendRow("n2", "", "", "2");
  list.AppendRow("n3", "", "", "3");

  // A clean run loses nothing.
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  RunOutcome outcome = controller->LastOutcome();
  EXPECT_EQ(outcome.succeededItems, 2);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].item.offerId, "2");
  EXPECT_EQ(outcome.failures[0].reason, FailureReason::kNoAnswer);
  EXPECT_EQ(outcome.unwrittenPictures, 0);
  int tooLarge = 0;
  for (const std::string& line : ui.Messages()) tooLarge += line == "  宝贝数据超过16MB，未下载";
  EXPECT_EQ(tooLarge, 1);

  // Item 3's description folder cannot be made: its picture is lost, the package is written.
  fs::remove_all(folder / "aliT1" / "S3");
  std::ofstream(folder / "aliT1" / "S3") << "a file where the title's folder goes";
  ASSERT_EQ(controller->StartRun(), StartResult::kStarted);
  ASSERT_TRUE(controller->WaitUntilIdle());
  outcome = controller->LastOutcome();
  EXPECT_TRUE(outcome.packageWritten);
  EXPECT_EQ(outcome.succeededItems, 2);
  EXPECT_EQ(outcome.unwrittenPictures, 1);
}

}  // namespace
}  // namespace marrowfin::pipeline
