#include "pipeline/main_pictures.h"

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
#include "pipeline/run_context_internal.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "table_network.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::RecordingUi;
using testing::Entries;
using testing::TableNetwork;

class MainPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder / "pkg"); }

  // Saves the main pictures of an answer whose toReturn holds inner; the record's field.
  std::string Save(const std::string& inner, package::PackageKind packageKind) {
    RunContext::Services services;
    services.itemList = &list;
    services.ui = &ui;
    services.credentials = &pool;
    services.choices.packageKind = packageKind;
    services.choices.pictureConcurrency = pictureConcurrency;
    services.saveTarget = SaveTarget::FromPath(folder.string() + "/pkg.csv");
    RunContext run(services, std::make_unique<TableNetwork>(table));
    WorkerContext worker(run, 1);
    const std::string answer = testing::OfferAnswer(inner);
    worker.document.LoadFromBytes(std::string_view(answer), true, true);
    package::OfferRecord record;
    record.title = text::Utf8ToGbk("标题");
    record.offerId = "123";
    EXPECT_TRUE(SaveMainPictures(worker, record));
    EXPECT_EQ(
        worker.document.CountChildren("rsp/Responses/Response/Result/result/toReturn/imageList"),
        0);
    return record.pictureField;
  }

  test_support::TempFolder m_temp{"marrowfin-mainpic"};
  const fs::path folder = m_temp.path();
  int pictureConcurrency = settings::kDefaultPictureConcurrency;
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
    table->bodies[address] = {"bytes of picture " + std::to_string(k)};
    inner += "<imageList><originalImageURI>" + address + "</originalImageURI></imageList>";
  }
  const std::string field = Save(inner, package::PackageKind::kTaobaoAssistant);
  const auto entries = Entries(field);
  ASSERT_TRUE(entries.has_value()) << field;
  ASSERT_EQ(entries->size(), static_cast<std::size_t>(kCount));
  std::set<std::string> names;
  for (int position = 0; position < kCount; ++position) {
    const auto& [name, at] = (*entries)[static_cast<std::size_t>(position)];
    EXPECT_EQ(at, position);
    EXPECT_TRUE(names.insert(name).second);
    EXPECT_EQ(ReadFile(folder / "pkg" / (name + ".tbi")),
              "bytes of picture " + std::to_string(position));
  }
  int files = 0;
  for (const auto& item : fs::directory_iterator(folder / "pkg")) files += item.is_regular_file();
  EXPECT_EQ(files, kCount);
  const std::vector<std::string> lines = ui.Messages();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(lines[0], "  正在下载 第：1  张 宝贝主图数据... ");
  EXPECT_EQ(lines[kCount - 1], "  正在下载 第：60  张 宝贝主图数据... ");
}

TEST_F(MainPicturesTest, FailedAndMissingAddressesGiveEmptyFilesUnderValidEntries) {
  table->bodies["http://img/ok.png"] = {"png"};
  const std::string field = Save(
      "<imageList><originalImageURI>http://img/gone.jpg</originalImageURI></imageList>"
      "<imageList><other>x</other></imageList>"
      "<imageList><originalImageURI>http://img/ok.png</originalImageURI></imageList>",
      package::PackageKind::kBusinessAssistant);
  const auto entries = Entries(field);
  ASSERT_TRUE(entries.has_value()) << field;
  ASSERT_EQ(entries->size(), 3u);
  for (int position = 0; position < 3; ++position)
    EXPECT_EQ((*entries)[static_cast<std::size_t>(position)].second, position);
  const fs::path gone = folder / "pkg" / ((*entries)[0].first + ".ali");
  const fs::path missing = folder / "pkg" / ((*entries)[1].first + ".ali");
  ASSERT_TRUE(fs::exists(gone));
  EXPECT_EQ(fs::file_size(gone), 0u);
  ASSERT_TRUE(fs::exists(missing));
  EXPECT_EQ(fs::file_size(missing), 0u);
  EXPECT_EQ(ReadFile(folder / "pkg" / ((*entries)[2].first + ".ali")), "png");
  EXPECT_EQ(ui.Messages().size(), 3u);
}

TEST_F(MainPicturesTest, NoImageListGivesAnEmptyFieldAndNoFile) {
  EXPECT_EQ(Save("<subject>s</subject>", package::PackageKind::kTaobaoAssistant), "");
  EXPECT_TRUE(fs::is_empty(folder / "pkg"));
  EXPECT_TRUE(ui.Messages().empty());
}

// The pictures of an item go to the network as one batch at the run's picture concurrency, which
// is kept within its bounds.
TEST_F(MainPicturesTest, OneBatchAtThePictureConcurrencyOfTheRun) {
  const std::pair<int, int> cases[] = {{1, 1}, {4, 4}, {8, 8}, {0, 1}, {12, 8}};
  const std::string inner =
      "<imageList><originalImageURI>http://img/1.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/2.jpg</originalImageURI></imageList>"
      "<imageList><originalImageURI>http://img/3.jpg</originalImageURI></imageList>";
  for (const auto& [chosen, used] : cases) {
    SCOPED_TRACE(chosen);
    table = std::make_shared<TableNetwork::Table>();
    pictureConcurrency = chosen;
    Save(inner, package::PackageKind::kTaobaoAssistant);
    std::lock_guard lock(table->mutex);
    EXPECT_EQ(table->batches, (std::vector<TableNetwork::Batch>{{3, used}}));
    EXPECT_EQ(table->asked, (std::vector<std::string>{"http://img/1.jpg", "http://img/2.jpg",
                                                      "http://img/3.jpg"}));
  }
}

}  // namespace
}  // namespace marrowfin::pipeline
