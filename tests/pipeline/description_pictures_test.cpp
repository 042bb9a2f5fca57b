// The description pictures of one item, with a network that answers from a table.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "itemlist/item_list.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/stages/description.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "table_network.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RecordingUi;
using testing::TableNetwork;

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg-body";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png-body";
const std::string kGif = "GIF89a-gif-body";

std::string G(const std::string& utf8) { return text::Utf8ToGbk(utf8); }
std::string U(const std::string& gbk) { return text::GbkToUtf8(gbk); }

class DescriptionPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run makes the picture folder when it starts.
    fs::create_directories(folder / "pkg");
    packagePath = folder.string() + "/pkg.csv";
    ui.downloadDescriptionPictures = true;
  }

  // Runs the picture passes as worker 2 on item 3 of 7 over the cleaned details.
  std::string Process(const std::string& detailsUtf8, const std::string& titleUtf8 = "红色 T恤") {
    RunContext::Services services;
    services.itemList = &list;
    services.ui = &ui;
    services.credentials = &pool;
    services.choices.failedPictureMode = failedPictureMode;
    services.choices.pictureConcurrency = pictureConcurrency;
    services.choices.importFolder = G(importFolder);
    services.saveTarget = SaveTarget::FromPath(G(packagePath));
    RunContext run(services, std::make_unique<TableNetwork>(table));
    run.counters().totalItems = 7;
    WorkerContext worker(run, 2);
    worker.itemNumber = 3;
    package::OfferRecord record;
    record.title = G(titleUtf8);
    record.description = CleanDescription(G(detailsUtf8));
    EXPECT_TRUE(ProcessDescriptionPictures(worker, record));
    return U(record.description);
  }

  // The local address and file of a picture address u (without "http://", UTF-8) whose first
  // download gave the extension.
  std::string FileName(const std::string& u, const std::string& extension) const {
    return text::Md5Hex(G(u), true) + "." + extension;
  }
  std::string Local(const std::string& folderName, const std::string& file) const {
    return "file://" + folder.string() + "/pkg/" + folderName + "/" + file;
  }
  fs::path PictureFile(const std::string& folderName, const std::string& file) const {
    return folder / "pkg" / folderName / file;
  }
  std::vector<std::string> Asked() {
    std::lock_guard lock(table->mutex);
    return table->asked;
  }
  std::vector<TableNetwork::Batch> Batches() {
    std::lock_guard lock(table->mutex);
    return table->batches;
  }

  testing::TempFolder m_temp{"marrowfin-descpic"};
  const fs::path folder = m_temp.path();
  std::string packagePath;
  std::string importFolder;  // UTF-8
  FailedPictureMode failedPictureMode = FailedPictureMode::kKeep;
  int pictureConcurrency = settings::kDefaultPictureConcurrency;
  std::shared_ptr<TableNetwork::Table> table = std::make_shared<TableNetwork::Table>();
  itemlist::ItemList list;
  api::CredentialPool pool;
  RecordingUi ui;
};

TEST_F(DescriptionPicturesTest, UntickedLeavesTheDescriptionAlone) {
  ui.downloadDescriptionPictures = false;
  table->bodies["http://img01.taobaocdn.com/a.jpg"] = {kJpeg};
  const std::string details = "&lt;IMG src=\"http://img01.taobaocdn.com/a.jpg\"&gt;";
  EXPECT_EQ(Process(details), "<IMG src=\"\"http://img01.taobaocdn.com/a.jpg\"\">");
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(Asked().empty());
  EXPECT_TRUE(fs::is_empty(folder / "pkg"));
}

TEST_F(DescriptionPicturesTest, PictureTagsAndBackgroundsBecomeLocalFiles) {
  table->bodies["http://img01.taobaocdn.com/a.jpg"] = {kJpeg};
  table->bodies["http://img01.taobaocdn.com/bg.gif"] = {kGif};
  table->bodies["http://img.china.alicdn.com/p.png"] = {kPng};
  const std::string details =
      "&lt;p&gt;&lt;IMG src=\"http://img01.taobaocdn.com/a.jpg\" align=\"absmiddle\"&gt;"
      "&lt;img style=\"width:750px\" src=\"http://img.china.alicdn.com/p.png\"&gt;,"
      "&lt;td background=\"http://img01.taobaocdn.com/bg.gif\"&gt;&lt;/td&gt;"
      "HTTP://IMG01.TAOBAOCDN.COM/A.JPG";
  const std::string folderName = "红色T恤";
  const std::string a = FileName("img01.taobaocdn.com/a.jpg", "jpg");
  const std::string p = FileName("img.china.alicdn.com/p.png", "png");
  const std::string bg = FileName("img01.taobaocdn.com/bg.gif", "gif");
  EXPECT_EQ(Process(details), "<p><IMG src=\"\"" + Local(folderName, a) +
                                  "\"\" align=\"\"absmiddle\"\">" +
                                  "<img style=\"\"width:750px\"\" src=\"\"" + Local(folderName, p) +
                                  "\"\">，" + "<td background=\"\"" + Local(folderName, bg) +
                                  "\"\"></td>" + Local(folderName, a));
  EXPECT_EQ(ReadFile(PictureFile(folderName, a)), kJpeg);
  EXPECT_EQ(ReadFile(PictureFile(folderName, p)), kPng);
  EXPECT_EQ(ReadFile(PictureFile(folderName, bg)), kGif);
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{
                               " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/2",
                               " 线程：2  正在下载第:3/7 个宝贝 描述图片 2/2",
                               " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/1",
                           }));
  // Each picture once: the download that tells its type brings its bytes. The pictures of a
  // pass go to the network together, at the run's picture concurrency.
  EXPECT_EQ(Asked(), (std::vector<std::string>{
                         "http://img01.taobaocdn.com/a.jpg",
                         "http://img.china.alicdn.com/p.png",
                         "http://img01.taobaocdn.com/bg.gif",
                     }));
  EXPECT_EQ(Batches(), (std::vector<TableNetwork::Batch>{{2, 8}, {1, 8}}));
}

TEST_F(DescriptionPicturesTest, OneDownloadGivesTheTypeAndTheBytes) {
  table->bodies["http://h/x"] = {kPng, kJpeg};
  const std::string out = Process("&lt;IMG src=\"http://h/x\"&gt;");
  const std::string file = FileName("h/x", "png");
  EXPECT_EQ(out, "<IMG src=\"\"" + Local("红色T恤", file) + "\"\">");
  EXPECT_EQ(ReadFile(PictureFile("红色T恤", file)), kPng);
  EXPECT_EQ(Asked(), (std::vector<std::string>{"http://h/x"}));
}

// When the download that tells the type fails, the picture is asked for a second time, as
// always; the name then carries the extension of empty data.
TEST_F(DescriptionPicturesTest, AFailedFirstDownloadIsFollowedByTheContentDownload) {
  table->bodies["http://h/x"] = {"", kJpeg};
  const std::string out = Process("&lt;IMG src=\"http://h/x\"&gt;");
  const std::string file = FileName("h/x", ".JPG");
  EXPECT_EQ(out, "<IMG src=\"\"" + Local("红色T恤", file) + "\"\">");
  EXPECT_EQ(ReadFile(PictureFile("红色T恤", file)), kJpeg);
  EXPECT_EQ(Asked(), (std::vector<std::string>(2, "http://h/x")));
}

TEST_F(DescriptionPicturesTest, AmpIsDroppedForTheDownloadOnly) {
  const std::string u = "img02.taobaocdn.com/b.jpg?size=750&amp;q=90";
  table->bodies["http://img02.taobaocdn.com/b.jpg?size=750&q=90"] = {kJpeg};
  const std::string out =
      Process("&lt;IMG src=\"http://img02.taobaocdn.com/b.jpg?size=750&amp;q=90\"&gt;");
  const std::string file = FileName(u, "jpg");
  EXPECT_EQ(out, "<IMG src=\"\"" + Local("红色T恤", file) + "\"\">");
  EXPECT_EQ(ReadFile(PictureFile("红色T恤", file)), kJpeg);
  EXPECT_EQ(Asked(), (std::vector<std::string>{"http://img02.taobaocdn.com/b.jpg?size=750&q=90"}));
}

TEST_F(DescriptionPicturesTest, CjkCharactersAreSentAsGbkBytesAndAmpStays) {
  // 细 is CF B8 and 节 is BD DA in GBK.
  const std::string u = "h/细节细&amp;.jpg";
  const std::string encoded = "http://h/%CF%B8%BD%DA%CF%B8&amp;.jpg";
  table->bodies[encoded] = {kJpeg};
  table->bodies[G("http://h/细节细&.jpg")] = {kGif};  // only the type download uses this form
  ASSERT_EQ(text::PercentEncodeAll(G("细")), "%CF%B8");
  const std::string out = Process("&lt;IMG src=\"http://" + u + "\"&gt;");
  const std::string file = FileName(u, "gif");
  EXPECT_EQ(out, "<IMG src=\"\"" + Local("红色T恤", file) + "\"\">");
  EXPECT_EQ(ReadFile(PictureFile("红色T恤", file)), kJpeg);
  ASSERT_EQ(Asked().size(), 2u);
  EXPECT_EQ(U(Asked()[0]), "http://h/细节细&.jpg");
  EXPECT_EQ(Asked()[1], encoded);
}

struct FailureCase {
  FailedPictureMode mode;
  bool background;
  std::string description;  // with "{a}" for the remote address
  std::vector<std::string> lines;
  int downloads;
};

TEST_F(DescriptionPicturesTest, FailedPicturesFollowTheMode) {
  const std::string tag = "&lt;IMG src=\"http://h/gone.jpg\"&gt;";
  const std::string background = "&lt;td background=\"http://h/gone.jpg\"&gt;";
  const std::string taken = " 线程：2  第:3/7 个宝贝 描述图片 字节集为0 ";
  const FailureCase cases[] = {
      {FailedPictureMode::kKeep, false, "<IMG src=\"\"http://h/gone.jpg\"\">", {}, 2},
      {FailedPictureMode::kKeep, true, "<td background=\"\"http://h/gone.jpg\"\">", {}, 2},
      {FailedPictureMode::kDelete, false, "<IMG src=\"\"\"\">", {taken + "已经删除 1/1"}, 2},
      {FailedPictureMode::kDelete, true, "<td background=\"\"\"\">", {taken + "已经删除 1/1"}, 2},
      {FailedPictureMode::kRetryThenDelete,
       false,
       "<IMG src=\"\"\"\">",
       {taken + "正在重新下载 1/1"},
       3},
      {FailedPictureMode::kRetryThenDelete,
       true,
       "<td background=\"\"\"\">",
       {taken + "正在重新下载 1/1", taken + "重新下载失败===已经删除图片 1/1"},
       3},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) +
                 (c.background ? " background" : " tag"));
    table = std::make_shared<TableNetwork::Table>();
    const std::size_t before = ui.Messages().size();
    failedPictureMode = c.mode;
    EXPECT_EQ(Process(c.background ? background : tag), c.description);
    std::vector<std::string> lines = {" 线程：2  正在下载第:3/7 个宝贝 描述图片 1/1"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const std::vector<std::string> all = ui.Messages();
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        lines);
    EXPECT_EQ(Asked().size(), static_cast<std::size_t>(c.downloads));
    EXPECT_TRUE(fs::is_empty(folder / "pkg" / "红色T恤"));
  }
}

TEST_F(DescriptionPicturesTest, ASecondTryThatWorksSavesThePicture) {
  failedPictureMode = FailedPictureMode::kRetryThenDelete;
  table->bodies["http://h/late.jpg"] = {"", "", kJpeg};
  const std::string out = Process("&lt;IMG src=\"http://h/late.jpg\"&gt;");
  // The type download came back empty: the name carries the extension of empty data.
  const std::string file = FileName("h/late.jpg", ".JPG");
  EXPECT_EQ(file.substr(16), "..JPG");
  EXPECT_EQ(out, "<IMG src=\"\"" + Local("红色T恤", file) + "\"\">");
  EXPECT_EQ(ReadFile(PictureFile("红色T恤", file)), kJpeg);
  EXPECT_EQ(ui.Messages().back(), " 线程：2  第:3/7 个宝贝 描述图片 字节集为0 正在重新下载 1/1");
}

TEST_F(DescriptionPicturesTest, TaobaoSpaceOnlySkipsOthersAndSavesEvenEmptyPictures) {
  ui.taobaoSpaceOnly = true;
  failedPictureMode = FailedPictureMode::kDelete;
  const std::string details =
      "&lt;IMG src=\"http://img.china.alicdn.com/o.jpg\"&gt;"
      "&lt;IMG src=\"http://img01.taobaocdn.com/gone.jpg\"&gt;";
  const std::string file = FileName("img01.taobaocdn.com/gone.jpg", ".JPG");
  EXPECT_EQ(Process(details),
            "<IMG src=\"\"http://img.china.alicdn.com/o.jpg\"\">"
            "<IMG src=\"\"" +
                Local("红色T恤", file) + "\"\">");
  ASSERT_TRUE(fs::exists(PictureFile("红色T恤", file)));
  EXPECT_EQ(fs::file_size(PictureFile("红色T恤", file)), 0u);
  EXPECT_EQ(ui.Messages(),
            (std::vector<std::string>{
                " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/2  非淘宝空间图片 已跳过",
                " 线程：2  正在下载第:3/7 个宝贝 描述图片 2/2",
            }));
  EXPECT_EQ(Asked(), (std::vector<std::string>(2, "http://img01.taobaocdn.com/gone.jpg")));
}

TEST_F(DescriptionPicturesTest, TheTaobaoCheckBoxIsReadWhenAPassLaunchesItsDownloads) {
  table->bodies["http://a.com/1.jpg"] = {kJpeg};
  table->bodies["http://a.com/2.jpg"] = {kJpeg};
  table->bodies["http://a.com/3.gif"] = {kGif};
  // Ticked at the first picture line: the pictures of that pass are downloaded already, the
  // background pass that follows skips its picture.
  ui.SetLineHook([this] { ui.taobaoSpaceOnly = true; });
  const std::string out = Process(
      "&lt;IMG src=\"http://a.com/1.jpg\"&gt;&lt;IMG src=\"http://a.com/2.jpg\"&gt;"
      "&lt;td background=\"http://a.com/3.gif\"&gt;");
  EXPECT_EQ(out, "<IMG src=\"\"" + Local("红色T恤", FileName("a.com/1.jpg", "jpg")) +
                     "\"\"><IMG src=\"\"" + Local("红色T恤", FileName("a.com/2.jpg", "jpg")) +
                     "\"\"><td background=\"\"http://a.com/3.gif\"\">");
  EXPECT_EQ(ui.Messages(),
            (std::vector<std::string>{
                " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/2",
                " 线程：2  正在下载第:3/7 个宝贝 描述图片 2/2",
                " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/1  非淘宝空间图片 已跳过",
            }));
  EXPECT_EQ(Asked(), (std::vector<std::string>{"http://a.com/1.jpg", "http://a.com/2.jpg"}));
}

// A pass downloads in rounds (the first downloads with the content downloads of other
// addresses; the second requests of failed first downloads; the retries) and then handles its
// pictures in order, with the lines and results of one picture after another.
TEST_F(DescriptionPicturesTest, FailedPicturesAreDownloadedAgainInRoundsAndHandledInOrder) {
  failedPictureMode = FailedPictureMode::kRetryThenDelete;
  pictureConcurrency = 8;
  const std::string cjk = G("http://h/细.jpg"), cjkEncoded = "http://h/%CF%B8.jpg";
  table->bodies["http://h/ok.jpg"] = {kJpeg};
  table->bodies["http://h/late.png"] = {"", "", kPng};
  table->bodies[cjk] = {kGif};
  table->bodies[cjkEncoded] = {""};
  const std::string out = Process(
      "&lt;IMG src=\"http://h/gone.jpg\"&gt;&lt;IMG src=\"http://h/ok.jpg\"&gt;"
      "&lt;IMG src=\"http://h/细.jpg\"&gt;&lt;IMG src=\"http://h/late.png\"&gt;");
  const std::string late = FileName("h/late.png", ".JPG");
  EXPECT_EQ(out, "<IMG src=\"\"\"\"><IMG src=\"\"" + Local("红色T恤", FileName("h/ok.jpg", "jpg")) +
                     "\"\"><IMG src=\"\"\"\"><IMG src=\"\"" + Local("红色T恤", late) + "\"\">");
  EXPECT_EQ(ReadFile(PictureFile("红色T恤", late)), kPng);
  const std::string taken = " 线程：2  第:3/7 个宝贝 描述图片 字节集为0 ";
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{
                               " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/4",
                               taken + "正在重新下载 1/4",
                               " 线程：2  正在下载第:3/7 个宝贝 描述图片 2/4",
                               " 线程：2  正在下载第:3/7 个宝贝 描述图片 3/4",
                               taken + "正在重新下载 3/4",
                               " 线程：2  正在下载第:3/7 个宝贝 描述图片 4/4",
                               taken + "正在重新下载 4/4",
                           }));
  EXPECT_EQ(Asked(), (std::vector<std::string>{
                         "http://h/gone.jpg", "http://h/ok.jpg", cjk, cjkEncoded,
                         "http://h/late.png",                                   // first round
                         "http://h/gone.jpg", "http://h/late.png",              // second requests
                         "http://h/gone.jpg", cjkEncoded, "http://h/late.png",  // retries
                     }));
  EXPECT_EQ(Batches(), (std::vector<TableNetwork::Batch>{{5, 8}, {2, 8}, {3, 8}}));
}

TEST_F(DescriptionPicturesTest, ATitleOfRemovedCharactersGivesTwoSeparators) {
  table->bodies["http://h/x.jpg"] = {kJpeg};
  const std::string file = FileName("h/x.jpg", "jpg");
  EXPECT_EQ(Process("&lt;IMG src=\"http://h/x.jpg\"&gt;", "./: %"),
            "<IMG src=\"\"file://" + folder.string() + "/pkg//" + file + "\"\">");
  EXPECT_EQ(ReadFile(folder / "pkg" / file), kJpeg);
}

TEST_F(DescriptionPicturesTest, ARelativePackagePathStillGivesAbsoluteAddresses) {
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  packagePath = "rel/pkg.csv";
  fs::create_directories(folder / "rel" / "pkg");
  table->bodies["http://h/x.jpg"] = {kJpeg};
  const std::string out = Process("&lt;IMG src=\"http://h/x.jpg\"&gt;", "T");
  fs::current_path(before);
  const std::string file = FileName("h/x.jpg", "jpg");
  EXPECT_EQ(out, "<IMG src=\"\"file://" + folder.string() + "/rel/pkg/T/" + file + "\"\">");
  EXPECT_EQ(ReadFile(folder / "rel" / "pkg" / "T" / file), kJpeg);
}

// With an import folder the description names the folder the package will lie in on the
// importing machine; the files still go into this machine's picture folder.
TEST_F(DescriptionPicturesTest, AnImportFolderNamesThePicturesWhereThePackageIsImported) {
  importFolder = "D:\\淘宝数据包\\";
  table->bodies["http://h/x.jpg"] = {kJpeg};
  table->bodies["http://h/bg.png"] = {kPng};
  const std::string x = FileName("h/x.jpg", "jpg");
  const std::string bg = FileName("h/bg.png", "png");
  EXPECT_EQ(Process("&lt;IMG src=\"http://h/x.jpg\"&gt;&lt;td background=\"http://h/bg.png\"&gt;"),
            "<IMG src=\"\"file:///D:/淘宝数据包/pkg/红色T恤/" + x +
                "\"\"><td background=\"\"file:///D:/淘宝数据包/pkg/红色T恤/" + bg + "\"\">");
  EXPECT_EQ(ReadFile(PictureFile("红色T恤", x)), kJpeg);
  EXPECT_EQ(ReadFile(PictureFile("红色T恤", bg)), kPng);
}

// The addresses of a description as the importing program reads them, through the whole
// rewriting: "%" and "#" of the import folder, of the local folder and of the title are escaped;
// spaces and characters beyond ASCII stay as they are, so the addresses of a plain folder keep
// their bytes. The files lie in this machine's folder under the names the disk holds.
TEST_F(DescriptionPicturesTest, AddressesEscapeWhatWouldEndThePathAndKeepTheRest) {
  table->bodies["http://h/x.jpg"] = {kJpeg};
  const std::string x = FileName("h/x.jpg", "jpg");
  const std::string here = folder.string();
  const struct {
    const char* importFolder;
    const char* saveFolder;  // below the test's folder
    const char* title;
    std::string address;     // the picture's address as the description holds it
    const char* folderName;  // the description folder on disk
  } cases[] = {
      {"D:\\淘宝数据包", "", "红色 T恤", "file:///D:/淘宝数据包/pkg/红色T恤/" + x, "红色T恤"},
      {"D:\\100%\\x", "", "红色 T恤", "file:///D:/100%25/x/pkg/红色T恤/" + x, "红色T恤"},
      {"D:\\a#b", "", "红色 T恤", "file:///D:/a%23b/pkg/红色T恤/" + x, "红色T恤"},
      {"\\\\server\\share\\淘宝", "", "红色 T恤", "file://server/share/淘宝/pkg/红色T恤/" + x,
       "红色T恤"},
      {"E:\\店铺 一", "", "红色 T恤", "file:///E:/店铺 一/pkg/红色T恤/" + x, "红色T恤"},
      {"", "100% #x/", "红色 T恤", "file://" + here + "/100%25 %23x/pkg/红色T恤/" + x, "红色T恤"},
      // The title's "#" is escaped; its quote and its control characters are not kept at all.
      {"D:\\x", "", "#1 \"爆款\"\t新品\r\n", "file:///D:/x/pkg/%231爆款新品/" + x, "#1爆款新品"},
      {"", "", "a\" onerror=\"alert(1)", "file://" + here + "/pkg/aonerror=alert(1)/" + x,
       "aonerror=alert(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.importFolder) + " " + c.saveFolder + " " + c.title);
    importFolder = c.importFolder;
    packagePath = here + "/" + c.saveFolder + "pkg.csv";
    fs::create_directories(fs::path(here) / (std::string(c.saveFolder) + "pkg"));
    const std::string expected = "<IMG src=\"\"" + c.address + "\"\" align=\"\"absmiddle\"\">";
    EXPECT_EQ(Process("&lt;IMG src=\"http://h/x.jpg\" align=\"absmiddle\"&gt;", c.title), expected);
    EXPECT_EQ(ReadFile(fs::path(here) / (std::string(c.saveFolder) + "pkg") / c.folderName / x),
              kJpeg);
  }
  // A plain folder keeps the bytes its addresses always had.
  EXPECT_EQ(LocalPictureAddressPrefix(SaveTarget::FromPath("/out/pkg.csv"), G("D:\\淘宝数据包"),
                                      G("红色T恤")),
            "file:///" + G("D:/淘宝数据包/pkg/红色T恤/"));
}

// The start of the local addresses, for import folders as users write them (UTF-8 here, GBK in
// the call), under the package /out/pkg.csv and the description folder "红色T恤".
TEST(LocalPictureAddressPrefixTest, TheImportFolderAsAnAddress) {
  const struct {
    std::string importFolder;
    std::string prefix;
  } cases[] = {
      {"D:\\淘宝数据包", "file:///D:/淘宝数据包/pkg/红色T恤/"},
      {"D:/淘宝数据包", "file:///D:/淘宝数据包/pkg/红色T恤/"},
      {"D:\\淘宝数据包\\", "file:///D:/淘宝数据包/pkg/红色T恤/"},
      {"D:\\淘宝数据包\\\\/", "file:///D:/淘宝数据包/pkg/红色T恤/"},
      {"D:\\\\淘宝\\/数据包", "file:///D:/淘宝/数据包/pkg/红色T恤/"},
      {"D:/淘宝//数据包//", "file:///D:/淘宝/数据包/pkg/红色T恤/"},
      {"D:", "file:///D:/pkg/红色T恤/"},
      {"D:\\", "file:///D:/pkg/红色T恤/"},
      {"d:\\", "file:///d:/pkg/红色T恤/"},
      {"/srv/x", "file:///srv/x/pkg/红色T恤/"},
      {"/srv/x/", "file:///srv/x/pkg/红色T恤/"},
      // Two separators at the start name a network folder: the server is the address's host.
      {"//srv//x", "file://srv/x/pkg/红色T恤/"},
      {"\\\\server\\share\\淘宝", "file://server/share/淘宝/pkg/红色T恤/"},
      {"\\\\\\server\\", "file://server/pkg/红色T恤/"},
      {"D:\\100%\\x#1", "file:///D:/100%25/x%231/pkg/红色T恤/"},
      {"/", "file:///pkg/红色T恤/"},
      {"E:\\店铺 一\\（新品）", "file:///E:/店铺 一/（新品）/pkg/红色T恤/"},
      {"E:\\a\"b", "file:///E:/a\"\"b/pkg/红色T恤/"},
      // The second byte of "乗" (81 5C) is a backslash's byte: it stays part of the character.
      {"D:\\乗\\x", "file:///D:/乗/x/pkg/红色T恤/"},
      // Empty: this machine's picture folder, as it has always been.
      {"", "file:///out/pkg/红色T恤/"},
  };
  const SaveTarget target = SaveTarget::FromPath("/out/pkg.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.importFolder);
    EXPECT_EQ(U(LocalPictureAddressPrefix(target, G(c.importFolder), G("红色T恤"))), c.prefix);
  }
  EXPECT_EQ(G("乗").back(), '\\');
  // A quote of the base name or of the title is doubled as well.
  EXPECT_EQ(LocalPictureAddressPrefix(SaveTarget::FromPath("/out/p\"q.csv"), "D:", "t\"u"),
            "file:///D:/p\"\"q/t\"\"u/");
}

TEST_F(DescriptionPicturesTest, ALongTitleStillGetsItsPictures) {
  table->bodies["http://h/x.jpg"] = {kJpeg};
  std::string title;
  for (int i = 0; i < 150; ++i) title += "长";  // 300 bytes in GBK, 450 on disk
  std::string folderName;
  for (int i = 0; i < 85; ++i) folderName += "长";
  const std::string file = FileName("h/x.jpg", "jpg");
  EXPECT_EQ(Process("&lt;IMG src=\"http://h/x.jpg\"&gt;", title),
            "<IMG src=\"\"" + Local(folderName, file) + "\"\">");
  EXPECT_EQ(ReadFile(PictureFile(folderName, file)), kJpeg);
}

TEST(DescriptionFolderNameTest, RemovesWhatNoFolderOrAddressCanHold) {
  EXPECT_EQ(DescriptionFolderName("a/b\\c.d%e f:g"), "abcdefg");
  EXPECT_EQ(DescriptionFolderName("/\\.% :"), "");
  // A quote would end the address's attribute, a control character split it; "#" is escaped in
  // the address and stays in the name.
  EXPECT_EQ(DescriptionFolderName("a\"b\tc\r\nd\x7F"
                                  "e#"),
            "abcde#");
  // A backslash that is the second byte of a GBK character belongs to that character.
  const std::string so = "\x83\x5C";
  EXPECT_EQ(DescriptionFolderName(so + "\\"), so);
  // 0x80 is the one-byte euro sign: the "/" after it is removed.
  EXPECT_EQ(DescriptionFolderName("\x80/x"), "\x80x");
}

// The folder's name on disk is UTF-8 and may not exceed 255 bytes; a longer one could not be
// created and the item's pictures would be lost.
TEST(DescriptionFolderNameTest, StaysWithinAFileSystemNameAndCutsBetweenCharacters) {
  const std::string middle = G("中");  // two bytes in GBK, three in UTF-8
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* what;
    std::string title;
    std::string name;
  } cases[] = {
      {"short titles stay whole", G("红色 T恤"), G("红色T恤")},
      {"255 ASCII bytes stay", repeat("a", 255), repeat("a", 255)},
      {"256 ASCII bytes lose one", repeat("a", 256), repeat("a", 255)},
      {"300 ASCII bytes", repeat("a", 300), repeat("a", 255)},
      {"85 ideographs are 255 bytes on disk", repeat(middle, 85), repeat(middle, 85)},
      {"86 ideographs lose one", repeat(middle, 86), repeat(middle, 85)},
      {"an ideograph that would cross the limit goes whole", repeat("a", 254) + middle,
       repeat("a", 254)},
      {"the removed characters do not count", repeat(". ", 200) + repeat("b", 255),
       repeat("b", 255)},
      {"the euro sign is three bytes on disk", repeat("\x80", 86), repeat("\x80", 85)},
      {"a character whose second byte is a backslash", repeat("\x83\x5C", 90),
       repeat("\x83\x5C", 85)},
  };
  for (const Case& c : cases) {
    const std::string name = DescriptionFolderName(c.title);
    EXPECT_EQ(name, c.name) << c.what;
    EXPECT_LE(text::GbkToPath(name).string().size(), 255u) << c.what;
  }
}

}  // namespace
}  // namespace marrowfin::pipeline
