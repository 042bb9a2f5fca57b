// The run journal: its file read back whole or cut at the last whole entry, and a run that
// continues where a stopped one ended.

#include "pipeline/run_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fake_network.h"
#include "itemlist/item_list.h"
#include "package/taobao_package.h"
#include "pipeline/run_controller.h"
#include "support/files.h"
#include "support/offer_answer.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::FakeMarket;
using testing::FakeNetwork;
using testing::ReadFile;

JournalEntry SucceededEntry(int number) {
  JournalEntry entry;
  entry.itemNumber = number;
  entry.item = {std::to_string(number), "名字" + std::to_string(number), "http://detail/x", "1.5"};
  entry.succeeded = true;
  entry.record = "|*|标题|*|,\"quoted\"\r\n";
  entry.missingMainPictures = 1;
  entry.description = {2, 1, 0};
  entry.mainPictures = {{"/tmp/a.tbi", 12}};
  entry.descriptionPictures = {{"/tmp/d/1.jpg", 0}, {"/tmp/d/2.jpg", 7}};
  return entry;
}

JournalEntry FailedEntry(int number) {
  JournalEntry entry;
  entry.itemNumber = number;
  entry.item = {std::to_string(number), "n", "a", "p"};
  entry.reason = FailureReason::kNoMainPictures;
  return entry;
}

class JournalFileTest : public ::testing::Test {
 protected:
  // Writes a journal with head and entries; its size after each entry.
  std::vector<std::uint64_t> Write(const std::vector<JournalEntry>& entries) {
    std::unique_ptr<JournalWriter> writer = JournalWriter::Create(path, head);
    EXPECT_NE(writer, nullptr);
    std::vector<std::uint64_t> sizes{fs::file_size(path)};
    for (const JournalEntry& entry : entries) {
      EXPECT_TRUE(writer->Append(entry));
      sizes.push_back(fs::file_size(path));
    }
    return sizes;
  }

  testing::TempFolder m_temp{"marrowfin-journal-file"};
  const fs::path path = m_temp.path() / "p.journal";
  const JournalHead head{"choices", {"3", "1", "3"}};
};

TEST_F(JournalFileTest, ReadsBackWhatWasAppended) {
  const std::vector<JournalEntry> entries = {SucceededEntry(1), FailedEntry(2), SucceededEntry(3)};
  const std::vector<std::uint64_t> sizes = Write(entries);
  const std::optional<JournalContents> read = ReadJournal(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->head, head);
  EXPECT_EQ(read->entries, entries);
  EXPECT_EQ(read->wholeBytes, sizes.back());
}

// A kill can end the file anywhere in its last entry, and a disk can garble it: either way the
// last entry is dropped and the others read as written; appending goes on after them.
TEST_F(JournalFileTest, ATornOrGarbledLastEntryIsDroppedAndAppendingGoesOnAfterTheWholeOnes) {
  const std::vector<JournalEntry> entries = {SucceededEntry(1), SucceededEntry(2)};
  const std::vector<std::uint64_t> sizes = Write(entries);
  const std::string whole = ReadFile(path);
  std::vector<std::string> damaged;
  for (std::uint64_t cut = sizes[1] + 1; cut < sizes[2]; ++cut)
    damaged.push_back(whole.substr(0, static_cast<std::size_t>(cut)));
  std::string garbled = whole;
  garbled[static_cast<std::size_t>(sizes[2]) - 3] ^= 0x40;
  damaged.push_back(garbled);
  for (const std::string& bytes : damaged) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::optional<JournalContents> read = ReadJournal(path);
    ASSERT_TRUE(read) << bytes.size();
    ASSERT_EQ(read->entries.size(), 1u) << bytes.size();
    EXPECT_EQ(read->entries[0], entries[0]);
    EXPECT_EQ(read->wholeBytes, sizes[1]);
  }
  std::unique_ptr<JournalWriter> writer = JournalWriter::Continue(path, sizes[1]);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->Append(FailedEntry(3)));
  const std::optional<JournalContents> read = ReadJournal(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->entries, (std::vector<JournalEntry>{entries[0], FailedEntry(3)}));
}

TEST_F(JournalFileTest, AFileWithoutAWholeHeadIsNoJournal) {
  Write({});
  const std::string whole = ReadFile(path);
  for (const std::string& bytes : {std::string(), std::string("MFJRNL1\n"),
                                   whole.substr(0, whole.size() - 1), "x" + whole.substr(1)}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(ReadJournal(path)) << bytes.size();
  }
  EXPECT_FALSE(ReadJournal(m_temp.path() / "missing.journal"));
}

// The items of a run are found by offer id, the k-th item of an id being the k-th of that id,
// whatever order the list has now.
TEST_F(JournalFileTest, EntriesMapToTheSameItemsInAListOfAnotherOrder) {
  JournalContents journal;
  journal.head = head;  // items 1: "3", 2: "1", 3: "3"
  for (const int number : {3, 1, 2}) {
    JournalEntry entry = FailedEntry(number);
    entry.item.offerId = head.offerIds[static_cast<std::size_t>(number - 1)];
    journal.entries.push_back(entry);
  }
  EXPECT_EQ(ItemNumbersIn(journal, {"1", "3", "3"}), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(FinishedItems(ItemNumbersIn(journal, {"1", "3", "3"})), 3);
  EXPECT_EQ(ItemNumbersIn(journal, {"1", "3", "4"}), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(ItemNumbersIn(journal, {"1", "3"}), (std::vector<int>{0, 0, 0}));
}

// Runs over ten items, each with one main picture, with the fake network.
class ContinueRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = {{"k1", "s1"}};
    market->answer = [](const std::string&, const std::string& offerId) {
      return testing::OfferAnswer("<subject>S" + offerId +
                                  "</subject><imageList><originalImageURI>http://img/" + offerId +
                                  ".jpg</originalImageURI></imageList>");
    };
    for (int id = 1; id <= kItems; ++id) {
      list.AppendRow("n" + std::to_string(id), "1", "http://detail/x", std::to_string(id));
      market->pictures["http://img/" + std::to_string(id) + ".jpg"] =
          "picture " + std::to_string(id);
    }
    controller = std::make_unique<RunController>(list, ui, pool);
    controller->SetNetworkFactory([this] { return std::make_unique<FakeNetwork>(market); });
    controller->SetSaveTarget(SaveTarget::FromPath(PackagePath()));
  }
  void TearDown() override {
    market->ReleaseAll();
    controller.reset();
  }

  // Starts a run that gets the answers of the items 1..finished only, and stops it once they are
  // done.
  void StopAfter(int finished) {
    std::vector<int> ids;
    for (int id = 1; id <= finished; ++id) ids.push_back(id);
    StopAfterItems(ids, {});
  }
  // Starts a run that gets the answers of the items ids only (the first of the list, so that
  // the workers reach them), and stops it once they are done.
  void StopAfterItems(const std::vector<int>& ids, RunChoices choices) {
    market->Hold();
    market->passHold.clear();
    for (const int id : ids) {
      market->passHold.insert(std::to_string(id));
      market->passHold.insert("http://img/" + std::to_string(id) + ".jpg");
    }
    const int awaited = static_cast<int>(ids.size());
    const int before = Lines("下载完成！");
    ASSERT_EQ(controller->StartRun(std::move(choices)), StartResult::kStarted);
    ASSERT_TRUE(testing::WaitUntil([&] { return Lines("下载完成！") - before >= awaited; }));
    controller->StopRun();
    market->passHold.clear();
  }
  void RunToEnd(RunChoices choices) {
    market->ReleaseAll();
    ASSERT_EQ(controller->StartRun(std::move(choices)), StartResult::kStarted);
    ASSERT_TRUE(controller->WaitUntilIdle());
  }
  static RunChoices Continuing() {
    RunChoices choices;
    choices.journalStart = JournalStart::kContinue;
    return choices;
  }
  int Lines(const std::string& needle) const {
    const std::vector<std::string> lines = ui.Messages();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(needle) != std::string::npos;
    }));
  }
  // How often each offer's page was asked for.
  std::map<std::string, int> Requests() {
    std::map<std::string, int> counts;
    for (const auto& [appkey, offerId] : market->Requests()) ++counts[offerId];
    return counts;
  }
  // The titles of the package's records, in their order.
  std::vector<std::string> PackageTitles() const {
    const std::string file = ReadFile(PackagePath());
    std::istringstream body(file.substr(package::TaobaoPackageHeader().size()));
    std::vector<std::string> titles;
    for (std::string line; std::getline(body, line);)
      titles.push_back(line.substr(0, line.find(',')));
    return titles;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> titles) {
    std::sort(titles.begin(), titles.end());
    return titles;
  }
  std::vector<std::string> AllTitles() const {
    std::vector<std::string> titles;
    for (int id = 1; id <= kItems; ++id) titles.push_back("\"S" + std::to_string(id) + "\"");
    return Sorted(titles);
  }
  std::string PackagePath() const { return (folder / "aliJ.csv").string(); }
  fs::path JournalFile() const { return folder / "aliJ.journal"; }
  // The main picture files in the picture folder.
  std::vector<fs::path> PictureFiles() const {
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder / "aliJ"))
      if (item.is_regular_file()) files.push_back(item.path());
    return files;
  }

  static constexpr int kItems = 10;
  testing::TempFolder m_temp{"marrowfin-continue"};
  const fs::path folder = m_temp.path();
  api::CredentialPool pool;
  itemlist::ItemList list;
  testing::RecordingUi ui;
  std::shared_ptr<FakeMarket> market = std::make_shared<FakeMarket>();
  std::unique_ptr<RunController> controller;
};

TEST_F(ContinueRunTest, AStoppedRunIsContinuedWithoutAskingForWhatItFinished) {
  StopAfter(3);
  EXPECT_EQ(controller->LastJournalReport().found, JournalReport::Found::kNone);
  EXPECT_TRUE(fs::exists(JournalFile()));
  EXPECT_EQ(Lines("再次生成同一数据包时可以继续"), 1);
  const std::optional<UnfinishedRun> unfinished = controller->FindUnfinishedRun(Continuing());
  ASSERT_TRUE(unfinished);
  EXPECT_EQ(unfinished->finishedItems, 3);
  EXPECT_EQ(unfinished->totalItems, kItems);
  const std::optional<JournalContents> journal = ReadJournal(JournalFile());
  ASSERT_TRUE(journal);
  std::vector<std::string> journaled;
  for (const JournalEntry& entry : journal->entries) journaled.push_back(entry.item.offerId);

  RunToEnd(Continuing());
  const JournalReport report = controller->LastJournalReport();
  EXPECT_EQ(report.found, JournalReport::Found::kContinued);
  EXPECT_EQ(report.finishedItems, unfinished->finishedItems);
  EXPECT_EQ(Lines(" 继续上次的任务：已完成 " + std::to_string(report.finishedItems) + "/10 个宝贝"),
            1);
  // Each item finished before the stop was asked for once, in the first run.
  const std::map<std::string, int> requests = Requests();
  for (const std::string& offerId : journaled) EXPECT_EQ(requests.at(offerId), 1) << offerId;
  // Every record once, those of the first run first, in the order they were written down.
  const std::vector<std::string> titles = PackageTitles();
  EXPECT_EQ(Sorted(titles), AllTitles());
  for (std::size_t index = 0; index < journaled.size(); ++index)
    EXPECT_EQ(titles[index], "\"S" + journaled[index] + "\"");
  EXPECT_EQ(PictureFiles().size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(controller->LastOutcome().succeededItems, kItems);
  EXPECT_FALSE(fs::exists(JournalFile()));
}

// The items are found again in a list of another order, and a run continued twice finishes
// each item once.
TEST_F(ContinueRunTest, AListInAnotherOrderIsContinuedTwiceWithoutAskingTwice) {
  StopAfter(3);
  const std::vector<itemlist::ItemRow> rows = list.Rows();
  list.DeleteAllRows();
  for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    list.AppendRow(row->name, row->price, row->address, row->offerId);
  StopAfterItems({10, 9}, Continuing());
  EXPECT_EQ(controller->LastJournalReport().finishedItems, 3);
  RunToEnd(Continuing());
  EXPECT_EQ(controller->LastJournalReport().finishedItems, 5);
  const std::map<std::string, int> requests = Requests();
  for (const int id : {1, 2, 3, 9, 10}) EXPECT_EQ(requests.at(std::to_string(id)), 1) << id;
  EXPECT_EQ(Sorted(PackageTitles()), AllTitles());
}

// An item whose picture file went missing since is done again; the others are kept.
TEST_F(ContinueRunTest, AnItemWhosePictureFileIsGoneIsDoneAgain) {
  StopAfter(2);
  const std::optional<JournalContents> journal = ReadJournal(JournalFile());
  ASSERT_TRUE(journal && !journal->entries.empty());
  const JournalEntry& lost = journal->entries.front();
  ASSERT_EQ(lost.mainPictures.size(), 1u);
  fs::remove(lost.mainPictures[0].path);

  RunToEnd(Continuing());
  EXPECT_EQ(controller->LastJournalReport().redoneItems, 1);
  EXPECT_EQ(Lines("1 个宝贝的图片文件已不在，重新下载"), 1);
  EXPECT_EQ(Requests().at(lost.item.offerId), 2);
  EXPECT_EQ(Sorted(PackageTitles()), AllTitles());
  EXPECT_EQ(PictureFiles().size(), static_cast<std::size_t>(kItems));
}

// A journal is never mixed into a run of other choices, nor continued unasked: it is kept under
// another name; a journal the user declined is removed.
TEST_F(ContinueRunTest, AJournalNotContinuedIsSetAsideOrRemovedAsTheStartSays) {
  struct Case {
    const char* name;
    JournalStart start;
    int retryRounds;
    JournalReport::Found found;
    bool sameRun;
  };
  const Case cases[] = {
      {"not asked to continue", JournalStart::kSetAside, 0, JournalReport::Found::kSetAside, true},
      {"other choices", JournalStart::kContinue, 2, JournalReport::Found::kSetAside, false},
      {"declined", JournalStart::kDiscard, 0, JournalReport::Found::kDiscarded, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    market->requests.clear();
    StopAfter(2);
    const std::string journalBytes = ReadFile(JournalFile());
    RunChoices choices;
    choices.journalStart = c.start;
    choices.retryRounds = c.retryRounds;
    RunToEnd(choices);
    const JournalReport report = controller->LastJournalReport();
    EXPECT_EQ(report.found, c.found);
    EXPECT_EQ(report.sameRun, c.sameRun);
    EXPECT_EQ(Sorted(PackageTitles()), AllTitles());
    // Every item asked for again.
    for (const auto& [offerId, count] : Requests()) EXPECT_GE(count, 1) << offerId;
    EXPECT_EQ(Requests().size(), static_cast<std::size_t>(kItems));
    const fs::path aside = folder / "aliJ.journal.1";
    if (c.found == JournalReport::Found::kSetAside) {
      EXPECT_EQ(ReadFile(aside), journalBytes);
      EXPECT_EQ(report.asidePath, aside.string());
    } else {
      EXPECT_FALSE(fs::exists(aside));
    }
    EXPECT_FALSE(fs::exists(JournalFile()));
  }
}

// A folder in the journal's place is found with the save target; one that comes after the
// target was checked (made as the run logs its first line) is found when the journal is opened.
// Either way the run is refused before any download, naming the journal.
TEST_F(ContinueRunTest, AJournalThatCannotBeWrittenRefusesTheRunBeforeAnyDownload) {
  fs::create_directories(JournalFile());
  EXPECT_EQ(controller->StartRun(), StartResult::kUnusableSaveTarget);
  fs::remove(JournalFile());
  ui.SetLineHook([this] {
    std::error_code error;
    fs::create_directories(JournalFile(), error);
  });
  EXPECT_EQ(controller->StartRun(), StartResult::kUnusableJournal);
  const std::vector<testing::RecordingUi::Message> shown = ui.ShownMessages();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& message : shown)
    EXPECT_NE(message.text.find("aliJ.journal"), std::string::npos) << message.text;
  EXPECT_TRUE(market->Requests().empty());
}

}  // namespace
}  // namespace marrowfin::pipeline
