#include "net/download_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/download.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "test_servers.h"

namespace marrowfin::net {
namespace {

using namespace std::chrono_literals;
using testing::AsString;
using testing::HttpServer;
using testing::RawServer;
using testing::UseEndpoints;

std::vector<text::Bytes> Bodies(const std::vector<TransferResult>& results) {
  std::vector<text::Bytes> bodies;
  for (const TransferResult& result : results) bodies.push_back(result.body);
  return bodies;
}

std::vector<std::string> AsStrings(const std::vector<TransferResult>& results) {
  std::vector<std::string> out;
  for (const TransferResult& result : results) out.push_back(AsString(result.body));
  return out;
}

// A hold that lets `allowed` transfers start, then holds the rest back; waiting for its release
// either refuses or lets everything go. Each Held() that answers false is followed by a start.
class CountingHold final : public TransferHold {
 public:
  CountingHold(int allowed, bool releases) : m_allowed(allowed), m_releases(releases) {}
  bool Held() override {
    const bool held = m_starts >= m_allowed && !m_released;
    if (!held) ++m_starts;
    return held;
  }
  bool WaitUntilReleased() override {
    ++waits;
    m_released = m_releases;
    return m_releases;
  }

  int waits = 0;

 private:
  const int m_allowed;
  const bool m_releases;
  int m_starts = 0;
  bool m_released = false;
};

class DownloadBatchTest : public ::testing::Test {
 protected:
  void SetUp() override { UseEndpoints(); }
  void TearDown() override { UseEndpoints(); }
};

TEST_F(DownloadBatchTest, EachBodyAsDownloadBytesGivesItByIndex) {
  HttpServer server([](httplib::Server& s) {
    s.Get(R"(/p/(\d+)\.png)", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("picture " + q.matches[1].str(), "image/png");
    });
    s.Get("/gone.jpg", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("not here", "text/html");
    });
    s.Get("/moved.jpg",
          [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/p/7.png"); });
  });
  int closedPort = 0;
  {
    RawServer probe([](const std::string&) { return std::string(); });
    closedPort = probe.port();
  }
  std::vector<text::Text> addresses;
  UseEndpoints(server.ConnectTo());  // the test server is on loopback
  for (int i = 0; i < 9; ++i)
    addresses.push_back(server.Base() + "/p/" + std::to_string(i) + ".png");
  addresses.insert(addresses.begin() + 2, server.Base() + "/gone.jpg");
  addresses.insert(addresses.begin() + 4, server.Base() + "/moved.jpg");
  addresses.insert(addresses.begin() + 5, "http://127.0.0.1:" + std::to_string(closedPort) + "/x");
  addresses.insert(addresses.begin() + 6, "file:///etc/hostname");
  addresses.insert(addresses.begin() + 7, "");
  std::vector<std::string> expected;
  for (const text::Text& address : addresses)
    expected.push_back(AsString(DownloadBytes(address).body));
  ASSERT_EQ(expected[0], "picture 0");
  ASSERT_EQ(expected[2], "not here");
  ASSERT_EQ(expected[4], "picture 7");
  for (int maxInFlight : {1, 3, 8, 0}) {
    SCOPED_TRACE(maxInFlight);
    EXPECT_EQ(AsStrings(DownloadBatch(addresses, maxInFlight)), expected);
  }
  EXPECT_TRUE(DownloadBatch({}, 4).empty());

  // Into files: each body that came is its file's whole content (the redirect's own body cut
  // away), the result holding its size and first bytes; the others end as in memory.
  testing::TempFolder folder("marrowfin-batch-files");
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < addresses.size(); ++i)
    files.push_back(folder.path() / ("f" + std::to_string(i)));
  const std::vector<TransferResult> written = DownloadBatch(addresses, 3, nullptr, nullptr, files);
  ASSERT_EQ(written.size(), addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    SCOPED_TRACE(addresses[i]);
    const TransferResult memory = DownloadBytes(addresses[i]);
    EXPECT_EQ(written[i].status, memory.status);
    if (written[i].status != TransferStatus::kCompleted) continue;
    EXPECT_EQ(testing::ReadFile(files[i]), expected[i]);
    EXPECT_EQ(written[i].size, expected[i].size());
    EXPECT_EQ(AsString(written[i].body), expected[i].substr(0, kBodyHeadBytes));
  }
  // A file that cannot be made, or that takes no bytes, fails its download alone, as ours (the
  // bytes came) and with the system's reason, never as the host's.
  files[0] = folder.path() / "no such folder" / "f";
  files[1] = "/dev/full";
  const std::vector<TransferResult> unwritable =
      DownloadBatch(addresses, 3, nullptr, nullptr, files);
  EXPECT_EQ(unwritable[0].status, TransferStatus::kNotWritten);
  EXPECT_EQ(unwritable[0].writeError, ENOENT);
  EXPECT_EQ(unwritable[1].status, TransferStatus::kNotWritten);
  EXPECT_EQ(unwritable[1].writeError, ENOSPC);
  EXPECT_EQ(unwritable[3].status, TransferStatus::kCompleted);
}

// Every request waits at the server until maxInFlight of them are there (or a generous time has
// passed), so the largest number seen at once is exactly the batch's limit when it keeps that
// many going, and never more.
TEST_F(DownloadBatchTest, AtMostMaxInFlightAtOnceAndThatManyWhileThereAreMore) {
  std::mutex mutex;
  std::condition_variable changed;
  int inFlight = 0, most = 0, wanted = 0;
  HttpServer server(
      [&](httplib::Server& s) {
        s.Get(R"(/p/(\d+))", [&](const httplib::Request& q, httplib::Response& r) {
          std::unique_lock lock(mutex);
          most = std::max(most, ++inFlight);
          changed.notify_all();
          changed.wait_for(lock, 10s, [&] { return most >= wanted; });
          --inFlight;
          r.set_content(q.matches[1].str(), "text/plain");
        });
      },
      100);
  for (int maxInFlight : {1, 2, 4}) {
    SCOPED_TRACE(maxInFlight);
    {
      std::lock_guard lock(mutex);
      most = 0;
      wanted = maxInFlight;
    }
    UseEndpoints(server.ConnectTo());  // the test server is on loopback
    std::vector<text::Text> addresses;
    std::vector<std::string> expected;
    for (int i = 0; i < 3 * maxInFlight; ++i) {
      addresses.push_back(server.Base() + "/p/" + std::to_string(i));
      expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(AsStrings(DownloadBatch(addresses, maxInFlight)), expected);
    std::lock_guard lock(mutex);
    EXPECT_EQ(most, maxInFlight);
  }
}

TEST_F(DownloadBatchTest, ConnectionsStayOpenForTheThreadsNextDownloads) {
  HttpServer server(
      [](httplib::Server& s) {
        s.Get(R"(/port/\d+)", [](const httplib::Request& q, httplib::Response& r) {
          r.set_content(std::to_string(q.remote_port), "text/plain");
        });
      },
      100);
  UseEndpoints(server.ConnectTo());  // the test server is on loopback
  std::vector<text::Text> addresses;
  for (int i = 0; i < 8; ++i) addresses.push_back(server.Base() + "/port/" + std::to_string(i));
  std::set<std::string> first;
  for (const TransferResult& port : DownloadBatch(addresses, 4)) first.insert(AsString(port.body));
  ASSERT_FALSE(first.count(""));
  EXPECT_LE(first.size(), 4u);
  for (const TransferResult& port : DownloadBatch(addresses, 4))
    EXPECT_TRUE(first.count(AsString(port.body)));
  EXPECT_TRUE(first.count(AsString(DownloadBytes(addresses[0]).body)));
}

TEST_F(DownloadBatchTest, StopEndsEveryTransferInFlightAtOnce) {
  RawServer server([](const std::string&) { return std::string(); });  // never answers
  UseEndpoints(server.ConnectTo());  // the test server is on loopback
  std::vector<text::Text> addresses;
  for (int i = 0; i < 6; ++i) addresses.push_back(server.Base() + "/slow" + std::to_string(i));
  CancelToken stop;
  std::vector<TransferResult> result;
  testing::BackgroundCall batch([&] { result = DownloadBatch(addresses, 3, &stop); });
  // Three transfers have reached the server, which holds them unanswered.
  EXPECT_TRUE(testing::WaitUntil([&] { return server.Requests().size() >= 3; }));
  stop.Cancel();
  ASSERT_TRUE(batch.WaitReturned()) << "the stop left transfers waiting";
  EXPECT_EQ(Bodies(result), std::vector<text::Bytes>(6));
  for (const TransferResult& ended : result) EXPECT_EQ(ended.status, TransferStatus::kCancelled);
  EXPECT_EQ(server.Requests().size(), 3u);
  // A cancelled token starts nothing.
  EXPECT_EQ(Bodies(DownloadBatch(addresses, 3, &stop)), std::vector<text::Bytes>(6));
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(DownloadBatchTest, AHoldKeepsTheRestBackAndMayRefuseIt) {
  HttpServer server(
      [](httplib::Server& s) {
        s.Get(R"(/p/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
          r.set_content(q.matches[1].str(), "text/plain");
        });
      },
      100);
  UseEndpoints(server.ConnectTo());  // the test server is on loopback
  std::vector<text::Text> addresses;
  for (int i = 0; i < 5; ++i) addresses.push_back(server.Base() + "/p/" + std::to_string(i));
  struct Case {
    int allowed;
    bool releases;
    std::vector<std::string> bodies;
  };
  const Case cases[] = {
      {2, false, {"0", "1", "", "", ""}},
      {0, false, {"", "", "", "", ""}},
      {3, true, {"0", "1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowed);
    CountingHold hold(c.allowed, c.releases);
    EXPECT_EQ(AsStrings(DownloadBatch(addresses, 2, nullptr, &hold)), c.bodies);
    // The batch waits for a release only when nothing of it is in flight any more.
    EXPECT_EQ(hold.waits, 1);
  }
}

TEST_F(DownloadBatchTest, TransfersInFlightFinishWhileTheRestIsHeld) {
  std::atomic<bool> held{false};
  std::atomic<int> waits{0};
  class FlagHold final : public TransferHold {
   public:
    FlagHold(std::atomic<bool>& flag, std::atomic<int>& count) : m_flag(flag), m_count(count) {}
    bool Held() override { return m_flag; }
    bool WaitUntilReleased() override {
      ++m_count;
      // Refused (and so the test failed) should the release never come.
      return testing::WaitUntil([this] { return !m_flag; });
    }

   private:
    std::atomic<bool>& m_flag;
    std::atomic<int>& m_count;
  } hold(held, waits);
  std::mutex mutex;
  std::condition_variable changed;
  bool answerFirst = false;
  std::atomic<int> requests{0};
  HttpServer server(
      [&](httplib::Server& s) {
        s.Get(R"(/p/(\d+))", [&](const httplib::Request& q, httplib::Response& r) {
          ++requests;
          // The first picture is answered only once the batch is held.
          if (q.matches[1].str() == "0") {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 10s, [&] { return answerFirst; });
          }
          r.set_content(q.matches[1].str(), "text/plain");
        });
      },
      100);
  UseEndpoints(server.ConnectTo());  // the test server is on loopback
  const std::vector<text::Text> addresses = {server.Base() + "/p/0", server.Base() + "/p/1"};
  std::vector<TransferResult> result;
  std::thread worker([&] { result = DownloadBatch(addresses, 1, nullptr, &hold); });
  EXPECT_TRUE(testing::WaitUntil([&] { return requests >= 1; }));
  held = true;
  {
    std::lock_guard lock(mutex);
    answerFirst = true;
  }
  changed.notify_all();
  // The first finishes; the second waits for the release.
  EXPECT_TRUE(testing::WaitUntil([&] { return waits >= 1; }));
  EXPECT_EQ(requests, 1);
  held = false;
  worker.join();
  EXPECT_EQ(AsStrings(result), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(requests, 2);
}

}  // namespace
}  // namespace marrowfin::net
