/*
 * Tests single downloads through DownloadBytes against local test servers: the body comes back for
 * any HTTP status and after redirects, any transport failure gives empty bytes, a CancelToken ends
 * a blocked wait, and a thread reuses its connection. The fixture resets the endpoints before and
 * after each test, so no test's connect_to setting carries over into the next. The second group
 * checks the address policy. Without connect_to, loopback addresses are refused with
 * kRefusedAddress before any connection is made; with it, every connection goes to the configured
 * server. internal::DownloadWithPolicy takes a predicate on the IP each request goes to, so a test
 * can choose which addresses pass, including those reached by a redirect or over a kept
 * connection.
 */
#include "net/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "net/curl_transfer.h"
#include "net/download_batch.h"
#include "support/files.h"
#include "support/wait.h"
#include "test_servers.h"

namespace marrowfin::net {
namespace {

using testing::AsString;
using testing::HttpServer;
using testing::RawResponse;
using testing::RawServer;
using testing::UseEndpoints;

// The explicit length of 16 keeps the bytes after the embedded '\0'; built from the literal alone,
// the string would stop at the first NUL, and the byte-for-byte comparisons below would test far
// less.
const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class DownloadTest : public ::testing::Test {
 protected:
  // UseEndpoints() with no arguments leaves connect_to empty, so each test starts from the policy
  // that refuses loopback.
  void SetUp() override { UseEndpoints(); }
  void TearDown() override { UseEndpoints(); }
};

// The 404 answer still yields its body "not here", and /moved.jpg is followed to /p.png, so both
// bodies are compared with what the final response sent.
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
  UseEndpoints(server.ConnectTo());
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/p.png").body), kPicture);
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/gone.jpg").body), "not here");
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/moved.jpg").body), kPicture);
}

TEST_F(DownloadTest, APlainGetWithNoHeadersOfTheSystemsOwn) {
  RawServer server([](const std::string&) { return RawResponse("200 OK", "", "img"); });
  UseEndpoints(server.ConnectTo());
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/a/b.jpg?x=1").body), "img");
  ASSERT_EQ(server.Requests().size(), 1u);
  // The exact request is compared, so any header beyond Host and Accept, or any change in their
  // order, fails this test.
  EXPECT_EQ(server.Requests()[0], "GET /a/b.jpg?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(server.port()) + "\r\nAccept: */*\r\n\r\n");
}

TEST_F(DownloadTest, AnyTransportFailureGivesEmptyBytes) {
  RawServer cut([](const std::string&) {
    // The response declares 100 bytes but sends only the 7 of "partial", so the transfer ends
    // short; the bytes that did arrive must not be returned.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  });
  int closedPort = 0;
  {
    RawServer probe([](const std::string&) { return std::string(); });
    closedPort = probe.port();
  }
  UseEndpoints(cut.ConnectTo());
  EXPECT_TRUE(DownloadBytes(cut.Base() + "/cut.jpg").body.empty());
  UseEndpoints("127.0.0.1:" + std::to_string(closedPort));
  EXPECT_TRUE(
      DownloadBytes("http://127.0.0.1:" + std::to_string(closedPort) + "/x.jpg").body.empty());
  // A non-HTTP scheme and an empty address also give empty bytes rather than an error.
  EXPECT_TRUE(DownloadBytes("file:///etc/hostname").body.empty());
  EXPECT_TRUE(DownloadBytes("").body.empty());
}

TEST_F(DownloadTest, ConnectToReachesTheConfiguredServerUnderTheAddressHost) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/img/1.jpg", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(q.get_header_value("Host"), "text/plain");
    });
  });
  // The connection goes to the local server, yet the Host header, echoed back as the body, keeps
  // the host named in the address.
  UseEndpoints("127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(AsString(DownloadBytes("http://img.marketplace.example/img/1.jpg").body),
            "img.marketplace.example");
}

TEST_F(DownloadTest, StopEndsTheWait) {
  RawServer server([](const std::string&) { return std::string(); });
  UseEndpoints(server.ConnectTo());
  CancelToken stop;
  // The result starts as a completed download with a body, so the checks below prove that the
  // cancelled call overwrote both fields.
  TransferResult result{{'x'}, TransferStatus::kCompleted};
  testing::BackgroundCall download(
      [&] { result = DownloadBytes(server.Base() + "/slow.jpg", &stop); });
  // The request has reached the server, which holds it unanswered.
  EXPECT_TRUE(testing::WaitUntil([&] { return !server.Requests().empty(); }));
  stop.Cancel();
  ASSERT_TRUE(download.WaitReturned()) << "the stop left the download waiting";
  EXPECT_TRUE(result.body.empty());
  EXPECT_EQ(result.status, TransferStatus::kCancelled);
}

// The server echoes the client's port: the same port on two downloads means the same TCP
// connection, and a fresh handle opens a new one with a different port.
TEST_F(DownloadTest, AThreadKeepsItsConnectionBetweenDownloads) {
  HttpServer server(
      [](httplib::Server& s) {
        s.Get("/port", [](const httplib::Request& q, httplib::Response& r) {
          r.set_content(std::to_string(q.remote_port), "text/plain");
        });
      },
      100);
  UseEndpoints(server.ConnectTo());
  const std::string address = server.Base() + "/port";
  const std::string first = AsString(DownloadBytes(address).body);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(AsString(DownloadBytes(address).body), first);
  const std::string fresh = AsString(
      internal::DownloadBytesWith(internal::HandleReuse::kFreshHandles, address, nullptr).body);
  ASSERT_FALSE(fresh.empty());
  EXPECT_NE(fresh, first);
}

// ---- Addresses from marketplace data ----

std::string Port(int port) { return std::to_string(port); }

// With connect_to empty the addresses are the marketplace's own: a picture of this host or of a
// private network is refused before a connection is made.
TEST_F(DownloadTest, AddressesOfThisHostAreRefusedWithoutConnectTo) {
  RawServer server([](const std::string&) { return RawResponse("200 OK", "", "img"); });
  const std::string port = Port(server.port());
  // These are different spellings of this host: dotted and short forms, a name, IPv6, IPv4-mapped
  // IPv6, the unspecified address, and numeric and hexadecimal forms.
  const std::string addresses[] = {
      "http://127.0.0.1:" + port + "/p.jpg",
      "http://127.1.2.3:" + port + "/p.jpg",
      "http://localhost:" + port + "/p.jpg",
      "http://[::1]:" + port + "/p.jpg",
      "http://[::ffff:127.0.0.1]:" + port + "/p.jpg",
      "http://0.0.0.0:" + port + "/p.jpg",
      "http://2130706433:" + port + "/p.jpg",  // 127.0.0.1 as one number
      "http://0x7f.1:" + port + "/p.jpg",
  };
  for (const std::string& address : addresses) {
    const TransferResult result = DownloadBytes(address);
    EXPECT_EQ(result.status, TransferStatus::kRefusedAddress) << address;
    EXPECT_TRUE(result.body.empty()) << address;
  }
  // Side by side too, each with its own status.
  const std::vector<text::Text> batch(std::begin(addresses), std::end(addresses));
  for (const TransferResult& result : DownloadBatch(batch, 3)) {
    EXPECT_EQ(result.status, TransferStatus::kRefusedAddress);
    EXPECT_TRUE(result.body.empty());
  }
  // The server takes connections in order: one through connect_to, served after every
  // connection made before it, is the only one.
  UseEndpoints(server.ConnectTo());
  EXPECT_EQ(AsString(DownloadBytes(server.Base() + "/p.jpg").body), "img");
  // Eight addresses, each tried alone and in the batch, make 16 refused downloads; had any of them
  // connected, this count would be above 1.
  EXPECT_EQ(server.Connections(), 1);
}

// With connect_to every connection goes to the configured server (the demo marketplace), whatever
// the address says.
TEST_F(DownloadTest, WithConnectToTheConfiguredServerIsReached) {
  RawServer server([](const std::string&) { return RawResponse("200 OK", "", "img"); });
  UseEndpoints(server.ConnectTo());
  for (const std::string& address : {server.Base() + "/p.jpg", std::string("http://10.1.2.3/p.jpg"),
                                     std::string("http://img.marketplace.example/p.jpg")}) {
    const TransferResult result = DownloadBytes(address);
    EXPECT_EQ(result.status, TransferStatus::kCompleted) << address;
    EXPECT_EQ(AsString(result.body), "img") << address;
  }
}

// The check is made on the address each request goes to, so a redirect cannot lead a download
// where its first address could not. 127.0.0.2 plays a refused address here.
TEST_F(DownloadTest, ARedirectToARefusedAddressIsRefused) {
  HttpServer target(
      [](httplib::Server& s) {
        s.Get("/p.jpg", [](const httplib::Request&, httplib::Response& r) {
          r.set_content("img", "image/jpeg");
        });
      },
      1, "127.0.0.2");
  HttpServer start([&target](httplib::Server& s) {
    s.Get("/moved.jpg", [&target](const httplib::Request&, httplib::Response& r) {
      r.set_redirect(target.Base() + "/p.jpg");
    });
  });
  const std::string address = start.Base() + "/moved.jpg";
  const TransferResult refused = internal::DownloadWithPolicy(
      address, nullptr, [](std::string_view ip) { return ip == "127.0.0.1"; });
  EXPECT_EQ(refused.status, TransferStatus::kRefusedAddress);
  EXPECT_TRUE(refused.body.empty());
  const TransferResult allowed = internal::DownloadWithPolicy(
      address, nullptr, [](std::string_view ip) { return ip == "127.0.0.1" || ip == "127.0.0.2"; });
  EXPECT_EQ(allowed.status, TransferStatus::kCompleted);
  EXPECT_EQ(AsString(allowed.body), "img");
}

// A connection the thread keeps alive is not opened again; the check before each request still
// refuses it.
TEST_F(DownloadTest, AKeptConnectionIsCheckedAgainForEachDownload) {
  HttpServer server(
      [](httplib::Server& s) {
        s.Get("/p.jpg", [](const httplib::Request&, httplib::Response& r) {
          r.set_content("img", "image/jpeg");
        });
      },
      100);
  const std::string address = server.Base() + "/p.jpg";
  // A policy that admits everything lets this first download open a connection, which the test
  // thread then keeps.
  const TransferResult first =
      internal::DownloadWithPolicy(address, nullptr, [](std::string_view) { return true; });
  ASSERT_EQ(first.status, TransferStatus::kCompleted);
  const TransferResult second = DownloadBytes(address);
  EXPECT_EQ(second.status, TransferStatus::kRefusedAddress);
  EXPECT_TRUE(second.body.empty());
}

}  // namespace
}  // namespace marrowfin::net
