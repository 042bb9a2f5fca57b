/*
 * Tests PictureStore, which fetches picture addresses through a downloader function it is given
 * and, when built with true, serves every later ask of an address from the one file a download
 * with a picture left. HeldDownloads plays the network: it answers each address from a queue of
 * set answers, writes each body into the file the store names, and records every address; while
 * closed it holds each call, so a test can start a fetch on another thread and then ask for the
 * same address while that download is under way. WatchedStop shows when the waiting fetch first
 * reads its stop predicate, which is the moment the test may open the downloads or set the stop
 * and call Wake. The tests check each result's status, size, head bytes and file, the store's
 * download count and which files are left in its folder.
 */
#include "pipeline/pictures/picture_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/picture_bytes.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::AsString;
using testing::BackgroundCall;
using testing::ReadFile;
using testing::WaitUntil;

// What the marketplace answers one download with.
struct StoreAnswer {
  // Paired with an empty body, this default is the completed-but-empty answer that
  // OnlyADownloadWithAPictureIsRemembered expects the store not to remember.
  net::TransferStatus status = net::TransferStatus::kCompleted;
  std::string body;
};

// Answers each address with the next of its answers (the last one again once they run out; an
// unknown address fails), writing each body into its file as the network does, and counts its
// calls. While closed, every call waits before it answers, so that a test can ask for the same
// address while a download of it is under way.
class HeldDownloads {
 public:
  explicit HeldDownloads(std::map<std::string, std::vector<StoreAnswer>> answers)
      : m_answers(std::move(answers)) {}

  std::vector<net::TransferResult> Download(std::span<const text::Text> addresses,
                                            std::span<const fs::path> files) {
    std::unique_lock lock(m_mutex);
    // The call is counted before the wait, so Calls() == 1 tells a test that a download has
    // reached the downloader and is held there while closed.
    ++m_calls;
    m_changed.wait(lock, [this] { return m_open; });
    std::vector<net::TransferResult> results(addresses.size());
    for (std::size_t index = 0; index < addresses.size(); ++index) {
      m_downloads.push_back(addresses[index]);
      auto answers = m_answers.find(addresses[index]);
      // An unknown address still goes into m_downloads, but its result stays default-constructed
      // and no file is written.
      if (answers == m_answers.end() || answers->second.empty()) continue;
      const StoreAnswer answer = answers->second.front();
      // The last answer is never removed, so it repeats. Answers {timeout, completed} give a
      // timeout on the first ask, and after that the list holds only {completed}, which every
      // later ask gets.
      if (answers->second.size() > 1) answers->second.erase(answers->second.begin());
      results[index].status = answer.status;
      if (answer.status != net::TransferStatus::kCompleted) continue;
      // Only a completed answer writes its body, into the file the store chose, as the network
      // layer would.
      EXPECT_TRUE(testing::WriteFile(files[index], answer.body)) << files[index];
      results[index].size = answer.body.size();
      // size is the full body length, but the head holds at most kBodyHeadBytes of it.
      results[index].body =
          text::ToBytes(answer.body.substr(0, std::min(answer.body.size(), net::kBodyHeadBytes)));
    }
    return results;
  }
  PictureStore::Downloader Downloader() {
    // The lambda captures this, so the HeldDownloads must outlive every fetch that uses the
    // downloader.
    return [this](std::span<const text::Text> addresses, std::span<const fs::path> files) {
      return Download(addresses, files);
    };
  }

  void Close() {
    std::lock_guard lock(m_mutex);
    // Nothing needs waking here: waiters only wait for m_open to become true.
    m_open = false;
  }
  void Open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    // The flag is set under the lock and the notify comes after it, so no held call can miss the
    // change.
    m_changed.notify_all();
  }
  int Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Every address downloaded, in the order they were.
  std::vector<std::string> Downloads() const {
    std::lock_guard lock(m_mutex);
    return m_downloads;
  }

 private:
  mutable std::mutex m_mutex;  // guards everything below
  std::condition_variable m_changed;
  std::map<std::string, std::vector<StoreAnswer>> m_answers;
  bool m_open = true;
  int m_calls = 0;
  std::vector<std::string> m_downloads;
};

// A stop predicate that tells when it was first asked: the store asks it only once it waits for
// another worker's download, under the lock that wakes that wait, so a change made after it was
// asked reaches the waiter.
struct WatchedStop {
  std::atomic<bool> asked{false};
  std::atomic<bool> stop{false};
  std::function<bool()> Predicate() {
    // The lambda captures this, so the WatchedStop must outlive the fetch that calls it.
    return [this] {
      asked = true;
      return stop.load();
    };
  }
};

const std::function<bool()> kNeverStopped = [] { return false; };

class PictureStoreTest : public ::testing::Test {
 protected:
  std::vector<FetchedPicture> Fetch(PictureStore& store, HeldDownloads& downloads,
                                    const std::vector<text::Text>& addresses,
                                    const std::function<bool()>& stopped = kNeverStopped) {
    return store.Fetch(addresses, downloads.Downloader(), stopped);
  }

  testing::TempFolder m_temp{"marrowfin-picture-store"};
  // The store gets a subfolder of the temporary folder, so files saved beside it in m_temp.path()
  // are outside the folder that RemoveFiles empties.
  const fs::path folder = m_temp.path() / "pictures";
};

TEST_F(PictureStoreTest, AnAddressAskedWhileItDownloadsIsDownloadedOnce) {
  HeldDownloads downloads({{"a", {{net::TransferStatus::kCompleted, testing::JpegBytes("AAAA")}}}});
  PictureStore store(folder, true);
  // With the downloads closed, the first fetch stays inside the downloader until Open, so the
  // address is still downloading when the second fetch asks.
  downloads.Close();
  std::vector<FetchedPicture> first, second;
  BackgroundCall firstCall([&] { first = Fetch(store, downloads, {"a"}); });
  ASSERT_TRUE(WaitUntil([&] { return downloads.Calls() == 1; }));
  WatchedStop stop;
  BackgroundCall secondCall([&] {
    // One fetch asks for "a" twice; both entries must come from the first worker's single
    // download.
    second = Fetch(store, downloads, {"a", "a"}, stop.Predicate());
  });
  // The predicate is read only while waiting, so this shows the second fetch did not start a
  // download of its own.
  ASSERT_TRUE(WaitUntil([&] { return stop.asked.load(); })) << "the second ask did not wait";
  downloads.Open();
  ASSERT_TRUE(firstCall.WaitReturned());
  ASSERT_TRUE(secondCall.WaitReturned());

  EXPECT_EQ(downloads.Downloads(), std::vector<std::string>{"a"});
  EXPECT_EQ(store.Downloads(), 1u);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(first[0].status, net::TransferStatus::kCompleted);
  EXPECT_EQ(first[0].size, testing::JpegBytes("AAAA").size());
  EXPECT_EQ(AsString(first[0].head), testing::JpegBytes("AAAA"));
  EXPECT_EQ(ReadFile(first[0].file), testing::JpegBytes("AAAA"));
  for (const FetchedPicture& picture : second) {
    EXPECT_EQ(picture.status, net::TransferStatus::kCompleted);
    EXPECT_EQ(picture.file, first[0].file);
    EXPECT_EQ(picture.size, first[0].size);
    EXPECT_EQ(picture.head, first[0].head);
  }
  // Asked later, it is taken as it is.
  EXPECT_EQ(Fetch(store, downloads, {"a"})[0].file, first[0].file);
  // The late ask finds the address remembered and makes no downloader call.
  EXPECT_EQ(downloads.Calls(), 1);
}

// A worker waiting for another's download that fails makes the download itself; the address is
// remembered only once a download brought bytes.
TEST_F(PictureStoreTest, AFailedDownloadIsMadeAgainByItsWaiter) {
  HeldDownloads downloads({{"a",
                            {{net::TransferStatus::kTimedOut, ""},
                             {net::TransferStatus::kCompleted, testing::JpegBytes("AA")}}}});
  PictureStore store(folder, true);
  downloads.Close();
  std::vector<FetchedPicture> first, second;
  BackgroundCall firstCall([&] { first = Fetch(store, downloads, {"a"}); });
  ASSERT_TRUE(WaitUntil([&] { return downloads.Calls() == 1; }));
  WatchedStop stop;
  BackgroundCall secondCall([&] { second = Fetch(store, downloads, {"a"}, stop.Predicate()); });
  ASSERT_TRUE(WaitUntil([&] { return stop.asked.load(); }));
  downloads.Open();
  ASSERT_TRUE(firstCall.WaitReturned());
  ASSERT_TRUE(secondCall.WaitReturned());

  EXPECT_EQ(first[0].status, net::TransferStatus::kTimedOut);
  EXPECT_TRUE(first[0].empty());
  EXPECT_TRUE(first[0].file.empty());
  EXPECT_EQ(second[0].status, net::TransferStatus::kCompleted);
  EXPECT_EQ(ReadFile(second[0].file), testing::JpegBytes("AA"));
  EXPECT_EQ(downloads.Downloads(), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(Fetch(store, downloads, {"a"})[0].file, second[0].file);
  // Both downloads count: the failed one and the waiter's.
  EXPECT_EQ(store.Downloads(), 2u);
}

TEST_F(PictureStoreTest, OnlyADownloadWithAPictureIsRemembered) {
  HeldDownloads downloads({{"a",
                            {{net::TransferStatus::kCompleted, ""},
                             {net::TransferStatus::kFailed, ""},
                             {net::TransferStatus::kCompleted, "<html>not here</html>"},
                             {net::TransferStatus::kCompleted, testing::JpegBytes("AAA")}}}});
  PictureStore store(folder, true);
  const FetchedPicture empty = Fetch(store, downloads, {"a"})[0];
  EXPECT_EQ(empty.status, net::TransferStatus::kCompleted);
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.file.empty());
  EXPECT_EQ(Fetch(store, downloads, {"a"})[0].status, net::TransferStatus::kFailed);
  const FetchedPicture page = Fetch(store, downloads, {"a"})[0];
  EXPECT_TRUE(page.notPicture);
  EXPECT_TRUE(page.empty());
  EXPECT_TRUE(page.file.empty());
  const FetchedPicture full = Fetch(store, downloads, {"a"})[0];
  EXPECT_EQ(ReadFile(full.file), testing::JpegBytes("AAA"));
  EXPECT_EQ(Fetch(store, downloads, {"a"})[0].file, full.file);
  // The fifth fetch was served from the remembered file, so the calls stay at four.
  EXPECT_EQ(downloads.Calls(), 4);
  EXPECT_EQ(store.Downloads(), 4u);
  // The files of the downloads without a picture are gone: only the remembered one is left.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  // Only the remembered picture's file is left in the store's folder.
  EXPECT_EQ(files, std::vector<fs::path>{full.file});
}

TEST_F(PictureStoreTest, AStopEndsAWaitWithNothing) {
  HeldDownloads downloads({{"a", {{net::TransferStatus::kCompleted, testing::JpegBytes("AAAA")}}}});
  PictureStore store(folder, true);
  downloads.Close();
  std::vector<FetchedPicture> first, second;
  BackgroundCall firstCall([&] { first = Fetch(store, downloads, {"a"}); });
  ASSERT_TRUE(WaitUntil([&] { return downloads.Calls() == 1; }));
  WatchedStop stop;
  BackgroundCall secondCall([&] { second = Fetch(store, downloads, {"a"}, stop.Predicate()); });
  ASSERT_TRUE(WaitUntil([&] { return stop.asked.load(); }));
  stop.stop = true;
  // Setting stop alone is not enough: Wake makes the waiter check its predicate again.
  store.Wake();
  ASSERT_TRUE(secondCall.WaitReturned()) << "the stop left the wait waiting";
  // The stopped waiter returns cancelled and empty, while the held download goes on and completes
  // once opened.
  EXPECT_EQ(second[0].status, net::TransferStatus::kCancelled);
  EXPECT_TRUE(second[0].empty());
  downloads.Open();
  ASSERT_TRUE(firstCall.WaitReturned());
  EXPECT_EQ(first[0].status, net::TransferStatus::kCompleted);
  EXPECT_EQ(downloads.Calls(), 1);
}

TEST_F(PictureStoreTest, WithoutRememberingEveryAskDownloads) {
  HeldDownloads downloads({{"a", {{net::TransferStatus::kCompleted, testing::JpegBytes("AAAA")}}}});
  // false turns off remembering: each ask downloads, even the two asks of one call, and each
  // result gets its own file.
  PictureStore store(folder, false);
  std::vector<FetchedPicture> pictures = Fetch(store, downloads, {"a", "a"});
  pictures.push_back(Fetch(store, downloads, {"a"})[0]);
  EXPECT_EQ(downloads.Downloads(), (std::vector<std::string>{"a", "a", "a"}));
  EXPECT_EQ(store.Downloads(), 3u);
  std::vector<fs::path> files;
  for (const FetchedPicture& picture : pictures) {
    EXPECT_EQ(ReadFile(picture.file), testing::JpegBytes("AAAA"));
    files.push_back(picture.file);
  }
  std::sort(files.begin(), files.end());
  // After sorting, std::unique returns end only when no two paths are equal.
  EXPECT_EQ(std::unique(files.begin(), files.end()), files.end()) << "a file served twice";
}

// The package's picture files are made from the store's, and outlive them.
TEST_F(PictureStoreTest, SavedPicturesOutliveTheStoresFiles) {
  HeldDownloads downloads({{"a", {{net::TransferStatus::kCompleted, testing::JpegBytes("AAAA")}}},
                           {"b", {{net::TransferStatus::kCompleted, testing::JpegBytes("BB")}}}});
  PictureStore store(folder, true);
  const std::vector<FetchedPicture> pictures = Fetch(store, downloads, {"a", "b"});
  const fs::path saved = m_temp.path() / "a.jpg";
  ASSERT_TRUE(SavePictureAs(pictures[0], saved));
  EXPECT_EQ(ReadFile(saved), testing::JpegBytes("AAAA"));
  struct stat source {
  }, target{};
  ASSERT_EQ(::stat(pictures[0].file.c_str(), &source), 0);
  ASSERT_EQ(::stat(saved.c_str(), &target), 0);
  // Equal inode numbers show the saved file is a hard link to the store's file and not a copy.
  EXPECT_EQ(source.st_ino, target.st_ino) << "not a hard link on one file system";
  const fs::path empty = m_temp.path() / "empty.jpg";
  // A default FetchedPicture, which has no file, is saved as an empty file.
  ASSERT_TRUE(SavePictureAs(FetchedPicture{}, empty));
  EXPECT_TRUE(fs::is_regular_file(empty));
  EXPECT_EQ(fs::file_size(empty), 0u);

  // Removing the files also forgets their addresses. The saved link still reads the bytes because
  // it shares the inode.
  store.RemoveFiles();
  EXPECT_FALSE(fs::exists(pictures[0].file));
  EXPECT_FALSE(fs::exists(pictures[1].file));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(ReadFile(saved), testing::JpegBytes("AAAA"));
  // Forgotten with its file: asked again, it is downloaded again.
  EXPECT_EQ(ReadFile(Fetch(store, downloads, {"a"})[0].file), testing::JpegBytes("AAAA"));
  // Three downloads: "a" and "b" at first, then "a" again after RemoveFiles.
  EXPECT_EQ(store.Downloads(), 3u);
}

}  // namespace
}  // namespace marrowfin::pipeline
