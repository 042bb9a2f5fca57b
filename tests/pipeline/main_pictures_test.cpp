/*
 * Checks SaveMainPictures, which downloads an offer's main pictures into the package folder and
 * writes the record's picture field. Each test fills the shared table of canned bodies, then calls
 * Save. Save wires a RunContext to a TableNetwork over that table, loads an offer answer into a
 * worker's document and runs the stage. The test then reads the field through Entries as (name,
 * position) pairs, the files under folder/pkg, and the table's log of asked addresses and batches.
 * It also checks the lines RecordingUi collected.
 */
#include "pipeline/stages/main_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_network.h"
#include "itemlist/item_list.h"
#include "picture_entries.h"
#include "pipeline/inside/run_context_internal.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/picture_bytes.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "table_network.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::Entries;
using testing::JpegBytes;
using testing::ReadFile;
using testing::RecordingUi;
using testing::TableNetwork;

class MainPicturesTest : public ::testing::Test {
 protected:
  // The save target below is folder/pkg.csv and pictures land in folder/pkg, so the folder must
  // exist before Save; fs::is_empty and directory_iterator on it would throw otherwise.
  void SetUp() override { fs::create_directories(folder / "pkg"); }

  // Saves the main pictures of an answer whose toReturn holds inner; the record's field.
  std::string Save(const std::string& inner, package::PackageKind packageKind) {
    // The services hold raw pointers to the fixture's list, ui and pool, which outlive every
    // RunContext made here.
    RunContext::Services services;
    services.itemList = &list;
    services.ui = &ui;
    services.credentials = &pool;
    services.choices.packageKind = packageKind;
    // Read at every call, so a test can change pictureConcurrency between calls, as the
    // concurrency cases do.
    services.choices.pictureConcurrency = pictureConcurrency;
    services.saveTarget = SaveTarget::FromPath(folder.string() + "/pkg.csv");
    // The network takes its own shared_ptr to the table, and the fixture keeps one, so asked and
    // batches can still be read after run is gone.
    RunContext run(services, std::make_unique<TableNetwork>(table));
    WorkerContext worker(run, 1);
    const std::string answer = testing::OfferAnswer(inner);
    worker.document.LoadFromBytes(std::string_view(answer), true, true);
    package::OfferRecord record;
    record.title = text::Utf8ToGbk("标题");
    record.offerId = "123";
    // Kept in the fixture so tests can check result, missing and files after Save returns only the
    // field.
    result = SaveMainPictures(worker, record);
    // After saving, the answer's imageList elements are gone from the document.
    EXPECT_EQ(
        worker.document.CountChildren("rsp/Responses/Response/Result/result/toReturn/imageList"),
        0);
    return record.pictureField;
  }

  testing::TempFolder m_temp{"marrowfin-mainpic"};
  const fs::path folder = m_temp.path();
  int pictureConcurrency = settings::kDefaultPictureConcurrency;
  // Starts as kStopped with nothing missing and no files; each Save replaces it.
  MainPictures result{MainPicturesResult::kStopped, 0, {}};
  // Replaced by a fresh table in the concurrency cases; Save always passes whichever table is
  // current.
  std::shared_ptr<TableNetwork::Table> table = std::make_shared<TableNetwork::Table>();
  itemlist::ItemList list;
  api::CredentialPool pool;
  RecordingUi ui;
};

// Many pictures of one item are named within the same millisecond from the same title and
// offer id: every one still gets its own name and file.
TEST_F(MainPicturesTest, PicturesOfOneItemNeverShareAName) {
  std::string inner;
  constexpr int kCount = 60;
  for (int k = 0; k < kCount; ++k) {
    const std::string address = "http://img/" + std::to_string(k) + ".jpg";
    // Each address maps to a list of bodies, one per attempt; a single good body means the first
    // attempt succeeds.
    table->bodies[address] = {JpegBytes("picture " + std::to_string(k))};
    inner += "<imageList><originalImageURI>" + address + "</originalImageURI></imageList>";
  }
  const std::string field = Save(inner, package::PackageKind::kTaobaoAssistant);
  const auto entries = Entries(field);
  ASSERT_TRUE(entries.has_value()) << field;
  ASSERT_EQ(entries->size(), static_cast<std::size_t>(kCount));
  std::set<std::string> names;
  for (int position = 0; position < kCount; ++position) {
    // Entries come back in position order, so position k must hold the picture of the k-th
    // address.
    const auto& [name, at] = (*entries)[static_cast<std::size_t>(position)];
    EXPECT_EQ(at, position);
    // insert returns false in .second for a name already seen, which would mean two pictures
    // shared a name.
    EXPECT_TRUE(names.insert(name).second);
    EXPECT_EQ(ReadFile(folder / "pkg" / (name + ".tbi")),
              JpegBytes("picture " + std::to_string(position)));
  }
  int files = 0;
  // Counting only regular files catches a picture that overwrote another, which would leave fewer
  // than 60.
  for (const auto& item : fs::directory_iterator(folder / "pkg")) files += item.is_regular_file();
  EXPECT_EQ(files, kCount);
  EXPECT_EQ(result.result, MainPicturesResult::kSaved);
  const std::vector<std::string> lines = ui.Messages();
  // Exactly one progress line per picture and no failure line, since every body was good.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(lines[0], "  正在下载 第：1  张 宝贝主图数据... ");
  EXPECT_EQ(lines[kCount - 1], "  正在下载 第：60  张 宝贝主图数据... ");
}

// The regular files of the picture folder.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder))
    if (item.is_regular_file()) files.push_back(item.path());
  return files;
}

// A picture that did not come the first time is asked for once more, together with the item's
// other failed pictures, and kept when it comes then.
TEST_F(MainPicturesTest, APictureThatComesOnTheSecondAttemptIsKept) {
  table->bodies["http://img/a.jpg"] = {JpegBytes("a")};
  // The second body in the list answers the repeated request.
  table->bodies["http://img/b.jpg"] = {
      "", JpegBytes("b on the second attempt")};  // an empty body first
  table->bodies["http://img/c.jpg"] = {"", JpegBytes("c on the second attempt")};
  const std::string inner =
      "<imageList><originalImageURI>http://img/a.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/b.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/c.jpg</originalImageURI></imageList>";
  const std::string field = Save(inner, package::PackageKind::kTaobaoAssistant);
  EXPECT_EQ(result.result, MainPicturesResult::kSaved);
  const auto entries = Entries(field);
  ASSERT_TRUE(entries.has_value()) << field;
  {
    std::lock_guard lock(table->mutex);
    // The first batch asks for all three in answer order; the second asks only for the two that
    // came back empty, again in order.
    EXPECT_EQ(table->asked,
              (std::vector<std::string>{"http://img/a.jpg", "http://img/b.jpg", "http://img/c.jpg",
                                        "http://img/b.jpg", "http://img/c.jpg"}));
    // A second batch exists only because pictures failed; the concurrency test below relies on
    // that by giving every address a good body.
    ASSERT_EQ(table->batches.size(), 2u);
    EXPECT_EQ(table->batches[1].size, 2u);
  }
  ASSERT_EQ(entries->size(), 3u);
  const std::string bytes[] = {JpegBytes("a"), JpegBytes("b on the second attempt"),
                               JpegBytes("c on the second attempt")};
  for (int position = 0; position < 3; ++position) {
    const auto& [name, at] = (*entries)[static_cast<std::size_t>(position)];
    EXPECT_EQ(at, position);
    EXPECT_EQ(ReadFile(folder / "pkg" / (name + ".tbi")), bytes[position]);
  }
  // The empty first attempts left no file behind, only the three kept pictures.
  EXPECT_EQ(FilesIn(folder / "pkg").size(), 3u);
  // No picture is reported failed.
  EXPECT_EQ(ui.Messages().size(), 3u);
}

// A picture that fails twice gets no file and no entry; the entries left keep consecutive
// positions from 0, and a line names the picture and why.
TEST_F(MainPicturesTest, APictureThatFailsTwiceIsLeftOutWithALine) {
  // gone.jpg has no body at all and counts as no answer; empty.jpg only ever answers an empty
  // body.
  table->bodies["http://img/ok1.png"] = {JpegBytes("1")};
  table->bodies["http://img/empty.jpg"] = {""};
  table->bodies["http://img/ok2.png"] = {JpegBytes("2")};
  // The third imageList has no originalImageURI, so its address is empty.
  const std::string field = Save(
      "<imageList><originalImageURI>http://img/gone.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/ok1.png</originalImageURI></imageList>"
      "<imageList><other>x</other></imageList>"
      "<imageList><originalImageURI>http://img/empty.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/ok2.png</originalImageURI></imageList>",
      package::PackageKind::kBusinessAssistant);
  EXPECT_EQ(result.result, MainPicturesResult::kSaved);
  const auto entries = Entries(field);
  ASSERT_TRUE(entries.has_value()) << field;
  ASSERT_EQ(entries->size(), 2u);
  // Positions in the field are renumbered over the kept pictures: ok1 and ok2 sit at answer
  // positions 1 and 4 but get 0 and 1.
  EXPECT_EQ((*entries)[0].second, 0);
  EXPECT_EQ((*entries)[1].second, 1);
  // The Business Assistant kind names files with .ali where the Taobao kind used .tbi.
  EXPECT_EQ(ReadFile(folder / "pkg" / ((*entries)[0].first + ".ali")), JpegBytes("1"));
  EXPECT_EQ(ReadFile(folder / "pkg" / ((*entries)[1].first + ".ali")), JpegBytes("2"));
  EXPECT_EQ(FilesIn(folder / "pkg").size(), 2u);
  // Three left out: gone.jpg (no answer), the element without an address, and empty.jpg (empty
  // body).
  EXPECT_EQ(result.missing, 3);
  // files lists the saved paths in the same order as the entries.
  EXPECT_EQ(result.files, (std::vector<fs::path>{folder / "pkg" / ((*entries)[0].first + ".ali"),
                                                 folder / "pkg" / ((*entries)[1].first + ".ali")}));
  // Each failed picture with an address is asked for twice; the one without is not asked again.
  {
    std::lock_guard lock(table->mutex);
    // The empty address is asked for in the first batch only; gone.jpg and empty.jpg are asked
    // again in a second batch.
    EXPECT_EQ(table->asked,
              (std::vector<std::string>{"http://img/gone.jpg", "http://img/ok1.png", "",
                                        "http://img/empty.jpg", "http://img/ok2.png",
                                        "http://img/gone.jpg", "http://img/empty.jpg"}));
  }
  // Each failure line follows its picture's progress line and carries the 1-based position in the
  // answer (1, 3, 4), the address and the reason.
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{
                               "  正在下载 第：1  张 宝贝主图数据... ",
                               "  主图下载失败 第：1 张：http://img/gone.jpg，无应答",
                               "  正在下载 第：2  张 宝贝主图数据... ",
                               "  正在下载 第：3  张 宝贝主图数据... ",
                               "  主图下载失败 第：3 张：，地址为空",
                               "  正在下载 第：4  张 宝贝主图数据... ",
                               "  主图下载失败 第：4 张：http://img/empty.jpg，内容为空",
                               "  正在下载 第：5  张 宝贝主图数据... ",
                           }));
}

TEST_F(MainPicturesTest, AnItemWhosePicturesAllFailSavesNone) {
  // No bodies are set, so both pictures fail twice; with none saved the result is kNoneSaved and
  // the field stays empty.
  const std::string field = Save(
      "<imageList><originalImageURI>http://img/1.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/2.jpg</originalImageURI></imageList>",
      package::PackageKind::kTaobaoAssistant);
  EXPECT_EQ(result.result, MainPicturesResult::kNoneSaved);
  EXPECT_EQ(field, "");
  EXPECT_TRUE(fs::is_empty(folder / "pkg"));
}

TEST_F(MainPicturesTest, NoImageListGivesAnEmptyFieldAndNoFile) {
  // No imageList at all counts as kSaved, not kNoneSaved, and prints no progress line.
  EXPECT_EQ(Save("<subject>s</subject>", package::PackageKind::kTaobaoAssistant), "");
  EXPECT_EQ(result.result, MainPicturesResult::kSaved);
  EXPECT_TRUE(fs::is_empty(folder / "pkg"));
  EXPECT_TRUE(ui.Messages().empty());
}

// The pictures of an item go to the network as one batch at the run's picture concurrency, which
// is kept within its bounds.
TEST_F(MainPicturesTest, OneBatchAtThePictureConcurrencyOfTheRun) {
  // Pairs of (chosen, used): 0 is raised to 1 and 12 is lowered to 8, while 1, 4 and 8 pass
  // unchanged, so the bounds are 1 and 8.
  const std::pair<int, int> cases[] = {{1, 1}, {4, 4}, {8, 8}, {0, 1}, {12, 8}};
  const std::string inner =
      "<imageList><originalImageURI>http://img/1.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/2.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/3.jpg</originalImageURI></imageList>";
  for (const auto& [chosen, used] : cases) {
    SCOPED_TRACE(chosen);
    // A fresh table per case keeps batches and asked from the previous case out of this
    // comparison.
    table = std::make_shared<TableNetwork::Table>();
    // Pictures that come: a failed one would be asked for again in a second batch.
    for (const char* address : {"http://img/1.jpg", "http://img/2.jpg", "http://img/3.jpg"})
      table->bodies[address] = {JpegBytes("bytes")};
    pictureConcurrency = chosen;
    Save(inner, package::PackageKind::kTaobaoAssistant);
    std::lock_guard lock(table->mutex);
    // One batch of size 3 at the bounded concurrency, and no second batch.
    EXPECT_EQ(table->batches, (std::vector<TableNetwork::Batch>{{3, used}}));
    EXPECT_EQ(table->asked, (std::vector<std::string>{"http://img/1.jpg", "http://img/2.jpg",
                                                      "http://img/3.jpg"}));
  }
}

}  // namespace
}  // namespace marrowfin::pipeline
