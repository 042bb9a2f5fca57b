#include "net/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/curl_transfer.h"
#include "test_servers.h"

namespace marrowfin::net {
namespace {

using testing::HttpServer;
using testing::RawResponse;
using testing::RawServer;
using testing::UseEndpoints;

std::string AsString(const text::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { UseEndpoints(); }
  void TearDown() override { UseEndpoints(); }
};

TEST_F(DownloadTest, BodyWhateverTheStatusAndAfterRedirects) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/p.png", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(kPicture, "image/png");
    });
    s.Get("/gone.jpg", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("not here", "text/html");
    });
    s.Get("/moved.jpg",
          [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/p.png"); });
  });
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/p.png")), kPicture);
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/gone.jpg")), "not here");
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/moved.jpg")), kPicture);
}

TEST_F(DownloadTest, APlainGetWithNoHeadersOfTheSystemsOwn) {
  RawServer server([](const std::string&) { return RawResponse("200 OK", "", "img"); });
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/a/b.jpg?x=1")), "img");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "GET /a/b.jpg?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(server.port()) + "\r\nAccept: */*\r\n\r\n");
}

TEST_F(DownloadTest, AnyTransportFailureGivesEmptyBytes) {
  RawServer cut([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  });
  int closedPort = 0;
  {
    RawServer probe([](const std::string&) { return std::string(); });
    closedPort = probe.port();
  }
  EXPECT_TRUE(DownloadBytes(cut.Base() + "/cut.jpg").empty());
  EXPECT_TRUE(DownloadBytes("http://127.0.0.1:" + std::to_string(closedPort) + "/x.jpg").empty());
  EXPECT_TRUE(DownloadBytes("file:///etc/hostname").empty());
  EXPECT_TRUE(DownloadBytes("").empty());
}

TEST_F(DownloadTest, ConnectToReachesTheConfiguredServerUnderTheAddressHost) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/img/1.jpg", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(q.get_header_value("Host"), "text/plain");
    });
  });
  UseEndpoints("127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(AsString(DownloadBytes("http://img.marketplace.example/img/1.jpg")),
            "img.marketplace.example");
}

TEST_F(DownloadTest, StopEndsTheWait) {
  RawServer server([](const std::string&) { return std::string(); });
  CancelToken stop;
  text::Bytes result{'x'};
  std::thread worker([&] { result = DownloadBytes(server.Base() + "/slow.jpg", &stop); });
  while (server.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto cancelled = std::chrono::steady_clock::now();
  stop.Cancel();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
  EXPECT_TRUE(result.empty());
}

TEST_F(DownloadTest, AThreadKeepsItsConnectionBetweenDownloads) {
  HttpServer server(
      [](httplib::Server& s) {
        s.Get("/port", [](const httplib::Request& q, httplib::Response& r) {
          r.set_content(std::to_string(q.remote_port), "text/plain");
        });
      },
      100);
  const std::string address = server.Base() + "/port";
  const std::string first = AsString(DownloadBytes(address));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(AsString(DownloadBytes(address)), first);
  const std::string fresh =
      AsString(internal::DownloadBytesWith(internal::HandleReuse::kFreshHandles, address, nullptr));
  ASSERT_FALSE(fresh.empty());
  EXPECT_NE(fresh, first);
}

}  // namespace
}  // namespace marrowfin::net
