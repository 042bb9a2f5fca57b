/*
 * Runs ComFetcher against local servers. RawServer records each raw request and answers through a
 * responder, HttpServer serves handlers, and UseEndpoints routes connections for any URL host to a
 * local address. The tests pin the exact request bytes and how response cookies merge into the
 * caller's string. They also show that the HTTP status is ignored, how Perform reports each
 * ending, the per-wait time-out, cancellation, and the message shown through RecordingUi when HTTP
 * is unavailable. Routing and the unavailability switch live outside the fetcher, so the fixture
 * resets both around each test.
 */
#include "net/com_fetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/curl_transfer.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/wait.h"
#include "test_servers.h"
#include "text/gbk.h"

namespace marrowfin::net {
namespace {

using testing::HttpServer;
using testing::RawResponse;
using testing::RawServer;
using testing::RecordingUi;
using testing::UseEndpoints;

using testing::kAccept;

using testing::AsString;

// Ignores the request and answers 200 OK with the given extra headers and body. Both are copied
// into the lambda, so it outlives the caller's strings.
RawServer::Responder Answer(const std::string& headers, const std::string& body) {
  return [headers, body](const std::string&) { return RawResponse("200 OK", headers, body); };
}

class ComFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override { UseEndpoints(); }
  void TearDown() override {
    UseEndpoints();
    internal::SimulateHttpUnavailableForTesting(false);
  }
  RecordingUi m_ui;
  // Declared after m_ui, which it holds a reference to, so m_ui is built first.
  ComFetcher m_fetcher{m_ui};
};

TEST_F(ComFetcherTest, UrlAloneSendsGetWithItsFixedHeadersAndNoBody) {
  RawServer server(Answer("", "<keys/>"));
  ComRequestSpec spec;
  spec.url = server.Base() + "/logo.xml";
  EXPECT_EQ(AsString(m_fetcher.Fetch(spec)), "<keys/>");
  ASSERT_EQ(server.Requests().size(), 1u);
  // Pins the request byte for byte: header order, the Referrer spelling with the URL itself as
  // default, and Content-Type even on a GET with no body and no Content-Length.
  EXPECT_EQ(server.Requests()[0],
            "GET /logo.xml HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) + "\r\n" +
                "User-Agent: Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)\r\n" +
                "Referrer: " + spec.url + "\r\n" + kAccept + "Accept-Language: zh-cn\r\n" +
                "Content-Type: application/x-www-form-urlencoded\r\n\r\n");
  EXPECT_TRUE(m_ui.ShownMessages().empty());
}

TEST_F(ComFetcherTest, MethodBodyCookieAndReferrerGoOutAsGiven) {
  struct Case {
    std::string method;
    std::string postData;
    std::string cookies;
    std::string referer;
    std::string expectedStart;  // request line
    std::string expectedTail;   // header lines after Content-Type, blank line and body
  };
  // An empty method sends GET, and "get" goes out as written. POST with an empty body still sends
  // Content-Length: 0, while DELETE without one sends no length. Cookie precedes Content-Length.
  const Case cases[] = {
      {"", "", "", "", "GET /r HTTP/1.1", "\r\n"},
      {"POST", "a=1", "sid=9", "http://ref.example/", "POST /r HTTP/1.1",
       "Cookie: sid=9\r\nContent-Length: 3\r\n\r\na=1"},
      {"POST", "", "", "", "POST /r HTTP/1.1", "Content-Length: 0\r\n\r\n"},
      {"PUT", "x", "", "", "PUT /r HTTP/1.1", "Content-Length: 1\r\n\r\nx"},
      {"DELETE", "", "k=v; m=n", "", "DELETE /r HTTP/1.1", "Cookie: k=v; m=n\r\n\r\n"},
      {"get", "", "", "", "get /r HTTP/1.1", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    RawServer server(Answer("", "done"));
    ComRequestSpec spec;
    spec.url = server.Base() + "/r";
    spec.method = c.method;
    spec.postData = c.postData;
    spec.cookies = c.cookies;
    spec.referer = c.referer;
    EXPECT_EQ(AsString(m_fetcher.Fetch(spec)), "done");
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), c.expectedStart);
    // A given referrer replaces the URL, and either must be followed directly by Accept.
    const std::string referrer = "\r\nReferrer: " + (c.referer.empty() ? spec.url : c.referer);
    EXPECT_NE(request.find(referrer + "\r\nAccept: "), std::string::npos) << request;
    const std::string contentType = "Content-Type: application/x-www-form-urlencoded\r\n";
    const size_t at = request.find(contentType);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(request.substr(at + contentType.size()), c.expectedTail);
  }
}

TEST_F(ComFetcherTest, ResponseCookiesAreMergedBehindTheCallersOwn) {
  struct Case {
    std::string before;
    std::string setCookieLines;
    std::string after;
  };
  // Each name=value pair is appended after the caller's cookies with "; ". A flag without '=' adds
  // nothing, and by this table neither does "d=4" with no following ';'.
  const Case cases[] = {
      {"a=1", "Set-Cookie: b=2; path=/\r\n", "a=1; b=2"},
      {"", "Set-Cookie: b=2; path=/\r\nSet-Cookie: c=3; HttpOnly\r\n", "b=2; c=3"},
      {"a=1", "Set-Cookie: flag; HttpOnly\r\n", "a=1"},
      {"a=1", "Set-Cookie: d=4\r\n", "a=1"},
      {"a=1", "", "a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setCookieLines);
    RawServer server(Answer(c.setCookieLines, "x"));
    text::Text cookies = c.before;
    ComRequestSpec spec;
    spec.url = server.Base() + "/";
    // The fetcher updates the caller's string in place through this pointer.
    spec.returnedCookies = &cookies;
    EXPECT_EQ(AsString(m_fetcher.Fetch(spec)), "x");
    EXPECT_EQ(cookies, c.after);
  }
}

TEST_F(ComFetcherTest, StatusIsNotLookedAt) {
  RawServer server(
      [](const std::string&) { return RawResponse("500 Internal Server Error", "", "broken"); });
  ComRequestSpec spec;
  spec.url = server.Base() + "/";
  EXPECT_EQ(AsString(m_fetcher.Fetch(spec)), "broken");
}

TEST_F(ComFetcherTest, PerformSaysHowTheRequestEnded) {
  RawServer answering(
      [](const std::string&) { return RawResponse("500 Internal Server Error", "", "broken"); });
  RawServer hangingUp([](const std::string&) { return testing::kHangUp; });
  ComRequestSpec spec;
  spec.url = answering.Base() + "/";
  ComFetchResult result = m_fetcher.Perform(spec);
  // kCompleted describes the transfer, not the HTTP status, so a 500 still completes.
  EXPECT_EQ(result.status, TransferStatus::kCompleted);
  EXPECT_EQ(AsString(result.body), "broken");
  EXPECT_FALSE(result.unavailable);

  spec.url = hangingUp.Base() + "/";
  result = m_fetcher.Perform(spec);
  EXPECT_EQ(result.status, TransferStatus::kUnreachable);
  EXPECT_TRUE(result.body.empty());
  EXPECT_FALSE(result.unavailable);

  CancelToken stop;
  stop.Cancel();
  // Cancelled before it starts: no further request reaches the server.
  EXPECT_EQ(m_fetcher.Perform(spec, &stop).status, TransferStatus::kCancelled);
  EXPECT_EQ(hangingUp.Requests().size(), 1u);

  // Only this ending sets unavailable and shows a message, exactly one.
  internal::SimulateHttpUnavailableForTesting(true);
  result = m_fetcher.Perform(spec);
  EXPECT_TRUE(result.unavailable);
  EXPECT_TRUE(result.body.empty());
  EXPECT_EQ(m_ui.ShownMessages().size(), 1u);
}

TEST_F(ComFetcherTest, SilentServerGivesEmptyBytesAfterThePhaseTimeOut) {
  RawServer server([](const std::string&) { return std::string(); });
  text::Text cookies = "kept";
  ComRequestSpec spec;
  spec.url = server.Base() + "/";
  spec.timeoutSeconds = 1;
  spec.returnedCookies = &cookies;
  text::Bytes result{'x'};
  // Runs the fetch on another thread, so WaitReturned can bound how long the test waits.
  testing::BackgroundCall fetch([&] { result = m_fetcher.Fetch(spec); });
  ASSERT_TRUE(fetch.WaitReturned()) << "the time-out did not end the wait";
  EXPECT_TRUE(result.empty());
  // A failed fetch leaves the cookies untouched, and one connection means no retry.
  EXPECT_EQ(cookies, "kept");
  EXPECT_TRUE(m_ui.ShownMessages().empty());
  EXPECT_EQ(server.Connections(), 1);
}

// The phase time-out bounds each wait for data, not the whole request: a pause longer than the
// time-out asked for (and far shorter than the default) ends the request with nothing, and a
// body whose pauses each keep within it comes whole, however long it takes in all. Only the
// pace of the server is timed; what the test checks is the result.
TEST_F(ComFetcherTest, ThePhaseTimeOutBoundsEachWaitForData) {
  struct Case {
    const char* what;
    std::string body;
    std::chrono::milliseconds pause;  // before each byte of the body
    std::string expected;
  };
  // Case 1: a 3 s pause exceeds the 1 s time-out, giving an empty result. Case 2: ten 0.2 s pauses
  // take 2 s in all, but each stays under 1 s, so the body arrives whole.
  const Case cases[] = {
      {"a pause of 3 seconds", "x", std::chrono::milliseconds(3000), ""},
      {"2 seconds in pauses of 0.2", std::string(10, 'b'), std::chrono::milliseconds(200),
       std::string(10, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawServer server([&c](const std::string&) { return RawResponse("200 OK", "", c.body); },
                     c.pause);
    ComRequestSpec spec;
    spec.url = server.Base() + "/";
    spec.timeoutSeconds = 1;
    EXPECT_EQ(AsString(m_fetcher.Fetch(spec)), c.expected);
  }
}

TEST_F(ComFetcherTest, StopEndsTheWait) {
  RawServer server([](const std::string&) { return std::string(); });
  CancelToken stop;
  text::Bytes result{'x'};
  testing::BackgroundCall fetch([&] {
    ComRequestSpec spec;
    spec.url = server.Base() + "/";
    spec.timeoutSeconds = 3600;  // no time-out ends the wait while the test looks
    result = m_fetcher.Fetch(spec, &stop);
  });
  // The request has reached the server, which holds it unanswered.
  EXPECT_TRUE(testing::WaitUntil([&] { return !server.Requests().empty(); }));
  // Cancels while the server holds the request unanswered; the fetch must return empty.
  stop.Cancel();
  ASSERT_TRUE(fetch.WaitReturned()) << "the stop left the request waiting";
  EXPECT_TRUE(result.empty());
}

TEST_F(ComFetcherTest, ConnectToReachesTheConfiguredServerUnderTheAddressHost) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/logo.xml", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(q.get_header_value("Host"), "text/plain");
    });
  });
  // Connections go to the local port, yet the Host header still carries the URL's host and port,
  // which the handler echoes.
  UseEndpoints("127.0.0.1:" + std::to_string(server.port()));
  ComRequestSpec spec;
  spec.url = "http://vendor.example:8600/logo.xml";
  EXPECT_EQ(AsString(m_fetcher.Fetch(spec)), "vendor.example:8600");
}

TEST_F(ComFetcherTest, WithoutAnHttpFacilityTheUserIsTold) {
  internal::SimulateHttpUnavailableForTesting(true);
  ComRequestSpec spec;
  spec.url = "http://127.0.0.1:9/";
  EXPECT_TRUE(m_fetcher.Fetch(spec).empty());
  const std::vector<RecordingUi::Message> messages = m_ui.ShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  // Text, title and icon are all fixed exactly.
  EXPECT_EQ(messages[0].text, "系统不支持本操作");
  EXPECT_EQ(messages[0].title, "信息：");
  EXPECT_EQ(messages[0].icon, ui::MessageIcon::kExclamation);
}

}  // namespace
}  // namespace marrowfin::net
