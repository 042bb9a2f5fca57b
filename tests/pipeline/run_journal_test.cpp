// The run journal: its file read back whole or cut at the last whole entry, and a run that
// continues where a stopped one ended.

#include "pipeline/continuing/run_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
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
#include "support/picture_bytes.h"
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

// A journal names picture files relative to the picture folder, so that a copy of the save
// folder is continued with its own files; an absolute path (an earlier version's) is the run's
// only inside its picture folder.
TEST_F(JournalFileTest, PictureFilesAreThoseOfTheRunsOwnPictureFolder) {
  const fs::path folder = m_temp.path() / "p";
  fs::create_directories(folder / "d");
  ASSERT_TRUE(testing::WriteFile(folder / "a.tbi", "12345"));
  ASSERT_TRUE(testing::WriteFile(folder / "d" / "1.jpg", "1"));
  EXPECT_EQ(
      JournalFiles({folder / "a.tbi", folder / "d" / "1.jpg", folder / "gone.tbi"}, folder),
      (std::vector<JournalFile>{
          {"a.tbi", 5}, {"d/1.jpg", 1}, {"gone.tbi", std::numeric_limits<std::uint64_t>::max()}}));

  struct Case {
    std::string path;
    std::optional<fs::path> file;
  };
  const Case cases[] = {
      {"a.tbi", folder / "a.tbi"},
      {"d/1.jpg", folder / "d" / "1.jpg"},
      {(folder / "a.tbi").string(), folder / "a.tbi"},
      {(folder / "d" / ".." / "a.tbi").string(), folder / "a.tbi"},
      {"../q/a.tbi", std::nullopt},
      {"d/../../a.tbi", std::nullopt},
      {(m_temp.path() / "old" / "p" / "a.tbi").string(), std::nullopt},
      {(folder / ".." / "p2" / "a.tbi").string(), std::nullopt},
      {folder.string(), std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(JournalFileIn(folder, {c.path, 0}), c.file);
  }

  JournalEntry entry = SucceededEntry(1);
  entry.mainPictures = {{"a.tbi", 5}};
  entry.descriptionPictures = {{(folder / "d" / "1.jpg").string(), 1}};
  EXPECT_TRUE(FilesKept(entry, folder));
  entry.descriptionPictures = {{(m_temp.path() / "p" / ".." / "p" / "d" / "1.jpg").string(), 1}};
  EXPECT_TRUE(FilesKept(entry, folder));
  // The same file reached from another folder is that folder's.
  fs::create_directory_symlink(folder, m_temp.path() / "other");
  entry.descriptionPictures = {{(m_temp.path() / "other" / "d" / "1.jpg").string(), 1}};
  EXPECT_FALSE(FilesKept(entry, folder));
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
          testing::JpegBytes("picture " + std::to_string(id));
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
      market->passHold.insert("http://img/" + std::to_string(id) + "b.jpg");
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
  fs::remove(folder / "aliJ" / lost.mainPictures[0].path);

  RunToEnd(Continuing());
  EXPECT_EQ(controller->LastJournalReport().redoneItems, 1);
  EXPECT_EQ(Lines("1 个宝贝的图片文件已不在，重新下载"), 1);
  EXPECT_EQ(Requests().at(lost.item.offerId), 2);
  EXPECT_EQ(Sorted(PackageTitles()), AllTitles());
  EXPECT_EQ(PictureFiles().size(), static_cast<std::size_t>(kItems));
}

// A save folder copied elsewhere (cp -a) is continued with the copy's own picture files: the
// original folder stays exactly as it was, even where a retry round replaces a record the journal
// holds and removes that record's files.
TEST_F(ContinueRunTest, ACopiedSaveFolderIsContinuedWithItsOwnFilesAndTheOriginalIsUntouched) {
  // Item 1's second main picture comes at the third ask only: in the continued run's retry round.
  const testing::FakeMarket::Handler plain = market->answer;
  market->answer = [plain](const std::string& appkey, const std::string& offerId) {
    if (offerId != "1") return plain(appkey, offerId);
    return testing::OfferAnswer(
        "<subject>S1</subject><imageList><originalImageURI>http://img/1.jpg</originalImageURI>"
        "</imageList><imageList><originalImageURI>http://img/1b.jpg</originalImageURI>"
        "</imageList>");
  };
  market->pictureAttempts["http://img/1b.jpg"] = {"", "", testing::JpegBytes("picture 1b")};
  RunChoices choices;
  choices.retryRounds = 1;
  StopAfterItems({1, 2, 3}, choices);
  const auto snapshot = [](const fs::path& root) {
    std::map<fs::path, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
      if (item.is_regular_file()) files[item.path()] = ReadFile(item.path());
    return files;
  };
  const std::map<fs::path, std::string> original = snapshot(folder);
  testing::TempFolder copy("marrowfin-continue-copy");
  fs::copy(folder, copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  controller->SetSaveTarget(SaveTarget::FromPath((copy.path() / "aliJ.csv").string()));

  choices.journalStart = JournalStart::kContinue;
  RunToEnd(choices);
  EXPECT_EQ(controller->LastJournalReport().finishedItems, 3);
  EXPECT_EQ(controller->LastOutcome().retryRounds, 1);
  EXPECT_TRUE(controller->LastOutcome().incomplete.empty());
  EXPECT_TRUE(snapshot(folder) == original) << "the original save folder changed";
  // The copy holds each picture the package names, item 1's first record's file gone with it.
  std::size_t copied = 0;
  for (const auto& item : fs::directory_iterator(copy.path() / "aliJ"))
    copied += item.is_regular_file();
  EXPECT_EQ(copied, static_cast<std::size_t>(kItems) + 1);
}

// A journal of the earlier version names its files by absolute paths: those inside the picture
// folder are taken over; a file elsewhere is another folder's, so its item is done again and the
// file is left alone.
TEST_F(ContinueRunTest, AJournalWithAbsolutePathsIsContinuedAndAFileElsewhereIsLeftAlone) {
  StopAfter(3);
  const std::optional<JournalContents> journal = ReadJournal(JournalFile());
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->entries.size(), 3u);
  std::vector<JournalEntry> entries = journal->entries;
  for (JournalEntry& entry : entries) {
    ASSERT_EQ(entry.mainPictures.size(), 1u);
    entry.mainPictures[0].path = (folder / "aliJ" / entry.mainPictures[0].path).string();
  }
  const fs::path elsewhere = m_temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  pipeline::JournalFile& moved = entries.back().mainPictures[0];
  const fs::path movedTo = elsewhere / fs::path(moved.path).filename();
  fs::rename(moved.path, movedTo);
  moved.path = movedTo.string();
  ASSERT_NE(JournalWriter::Create(JournalFile(), journal->head, entries), nullptr);

  RunToEnd(Continuing());
  const JournalReport report = controller->LastJournalReport();
  EXPECT_EQ(report.finishedItems, 2);
  EXPECT_EQ(report.redoneItems, 1);
  const std::map<std::string, int> requests = Requests();
  for (const JournalEntry& entry : entries)
    EXPECT_EQ(requests.at(entry.item.offerId), &entry == &entries.back() ? 2 : 1);
  EXPECT_EQ(ReadFile(movedTo), testing::JpegBytes("picture " + entries.back().item.offerId));
  EXPECT_EQ(Sorted(PackageTitles()), AllTitles());
  EXPECT_EQ(PictureFiles().size(), static_cast<std::size_t>(kItems));
}

// An earlier version wrote "the record could not be stored" into the journal as an item's final
// failure; that was our disk, not the item: a continued run does such items again.
TEST_F(ContinueRunTest, ARecordThatCouldNotBeStoredIsDoneAgain) {
  StopAfter(3);
  const std::optional<JournalContents> journal = ReadJournal(JournalFile());
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->entries.size(), 3u);
  std::vector<JournalEntry> entries = journal->entries;
  JournalEntry& lost = entries.back();
  lost.succeeded = false;
  lost.reason = FailureReason::kRecordNotStored;
  lost.record.clear();
  lost.mainPictures.clear();
  lost.descriptionPictures.clear();
  ASSERT_NE(JournalWriter::Create(JournalFile(), journal->head, entries), nullptr);

  RunToEnd(Continuing());
  EXPECT_EQ(controller->LastJournalReport().finishedItems, 2);
  EXPECT_EQ(Requests().at(lost.item.offerId), 2);
  EXPECT_TRUE(controller->LastOutcome().failures.empty());
  EXPECT_EQ(Sorted(PackageTitles()), AllTitles());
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
    std::string bytes = "whole";  // what the journal holds when the run starts
    bool readable = true;
    std::string line;  // the log line that says what became of it; empty: none
  };
  const Case cases[] = {
      {"not asked to continue", JournalStart::kSetAside, 0, JournalReport::Found::kSetAside, true,
       "whole", true, " 上次未完成的任务记录已另存为："},
      {"other choices", JournalStart::kContinue, 2, JournalReport::Found::kSetAside, false, "whole",
       true, " 上次未完成的任务宝贝或选项不同，其记录已另存为："},
      {"declined", JournalStart::kDiscard, 0, JournalReport::Found::kDiscarded, true, "whole", true,
       ""},
      // Empty or garbled: said as such, not as a journal of other items.
      {"empty", JournalStart::kContinue, 0, JournalReport::Found::kSetAside, false, "", false,
       " 上次未完成的任务记录已损坏，无法继续，已另存为："},
      {"garbled head", JournalStart::kContinue, 0, JournalReport::Found::kSetAside, false,
       "not a journal at all", false, " 上次未完成的任务记录已损坏，无法继续，已另存为："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    market->requests.clear();
    StopAfter(2);
    if (c.bytes != "whole") std::ofstream(JournalFile(), std::ios::trunc) << c.bytes;
    const std::size_t linesBefore = ui.LineCount();
    const std::string journalBytes = ReadFile(JournalFile());
    RunChoices choices;
    choices.journalStart = c.start;
    choices.retryRounds = c.retryRounds;
    RunToEnd(choices);
    const JournalReport report = controller->LastJournalReport();
    EXPECT_EQ(report.found, c.found);
    EXPECT_EQ(report.sameRun, c.sameRun);
    EXPECT_EQ(report.readable, c.readable);
    std::vector<std::string> said;
    const std::vector<std::string> lines = ui.Messages();
    for (std::size_t at = linesBefore; at < lines.size(); ++at)
      if (lines[at].find("已另存为") != std::string::npos) said.push_back(lines[at]);
    EXPECT_EQ(said, c.line.empty()
                        ? std::vector<std::string>{}
                        : std::vector<std::string>{c.line + (folder / "aliJ.journal.1").string()});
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
