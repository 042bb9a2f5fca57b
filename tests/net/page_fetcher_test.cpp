/*
 * Runs PageFetcher::Fetch against loopback servers and checks the result, the output texts and the
 * exact bytes that reach the wire. RawServer records each request verbatim and scripts replies,
 * silence or a slow drip. HttpServer serves redirects, error pages and cookies. The fixture resets
 * the endpoint configuration and the shared cookie store before and after every test, because both
 * are global state that one test could otherwise leave to the next.
 */
#include "net/page_fetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/recording_ui.h"
#include "support/wait.h"
#include "test_servers.h"

namespace marrowfin::net {
namespace {

using testing::HttpServer;
using testing::RawResponse;
using testing::RawServer;
using testing::UseEndpoints;

using testing::kAccept;
// Keeps its trailing CRLF so it can be joined into whole request text; comparisons against
// HeadLines entries strip the last two characters.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";

using testing::AsString;

// Ignores the request; RawResponse adds Content-Length and Connection: close, so the fetch ends
// when the body is complete.
RawServer::Responder Answer(const std::string& body) {
  return [body](const std::string&) { return RawResponse("200 OK", "", body); };
}

// The request's header lines after the request line, without the blank line and the body.
std::vector<std::string> HeadLines(const std::string& request) {
  // Walks from one CRLF to the next. For "GET / HTTP/1.1\r\nHost: h\r\n\r\nx" it takes "Host: h"
  // and then stops at the empty line. A final line with no CRLF after it is not returned.
  std::vector<std::string> lines;
  size_t at = request.find("\r\n");
  while (at != std::string::npos) {
    const size_t next = request.find("\r\n", at + 2);
    if (next == std::string::npos || next == at + 2) break;
    lines.push_back(request.substr(at + 2, next - at - 2));
    at = next;
  }
  return lines;
}

std::string RequestLine(const std::string& request) {
  // Gives the whole text when it holds no CRLF.
  return request.substr(0, request.find("\r\n"));
}

std::string Body(const std::string& request) {
  // Everything after the first blank line, or empty when the head never ended.
  const size_t at = request.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : request.substr(at + 4);
}

// A port on which nothing listens.
int ClosedPort() {
  // The probe is destroyed on return, which closes its listening socket and leaves its ephemeral
  // port unused.
  RawServer probe(Answer(""));
  return probe.port();
}

class PageFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no argument, connections go directly to the address's host.
    UseEndpoints();
    ClearCookieStore();
  }
  void TearDown() override {
    UseEndpoints();
    ClearCookieStore();
  }
};

// Sets the expected order exactly: Host, User-Agent, Accept, Referer (the requested address
// itself) and Accept-Language, with nothing else.
TEST_F(PageFetcherTest, UrlAloneSendsGetWithAgentAndThreeDefaultHeaders) {
  RawServer server(Answer("hello"));
  HttpRequestSpec spec;
  spec.url = server.Base() + "/offer/1.html?x=1";
  EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "hello");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /offer/1.html?x=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) + "\r\n" + kAgent + kAccept + "Referer: " + spec.url +
                "\r\n" + "Accept-Language: zh-cn\r\n\r\n");
}

struct ExtraHeaderCase {
  std::string extraHeaders;
  // Header lines expected after User-Agent, in order.
  std::vector<std::string> expectedAfterAgent;  // "{url}" stands for the request's address
};

TEST_F(PageFetcherTest, DefaultHeadersGiveWayToExtraHeadersOfTheSameNameInAnyCase) {
  // Drops the trailing CRLF to match the entries that HeadLines returns.
  const std::string accept = kAccept.substr(0, kAccept.size() - 2);
  // Extra headers come first, right after User-Agent. Each default is left out when an extra line
  // starts with its name in any case followed by ": ". The remaining defaults keep the order
  // Accept, Referer, Accept-Language.
  const ExtraHeaderCase cases[] = {
      {"referer: http://elsewhere/\r\nX-Tag: 7\r\n",
       {"referer: http://elsewhere/", "X-Tag: 7", accept, "Accept-Language: zh-cn"}},
      {"ACCEPT: text/html\r\n", {"ACCEPT: text/html", "Referer: {url}", "Accept-Language: zh-cn"}},
      {"Accept-Language: en\r\n", {"Accept-Language: en", accept, "Referer: {url}"}},
      // Without the space after the colon the field name does not count as present.
      {"Referer:http://elsewhere/\r\n",
       {"Referer:http://elsewhere/", accept, "Referer: {url}", "Accept-Language: zh-cn"}},
  };
  for (const ExtraHeaderCase& c : cases) {
    SCOPED_TRACE(c.extraHeaders);
    RawServer server(Answer("ok"));
    HttpRequestSpec spec;
    spec.url = server.Base() + "/page";
    spec.extraHeaders = c.extraHeaders;
    EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "ok");
    ASSERT_EQ(server.Requests().size(), 1u);
    std::vector<std::string> expected = {"Host: 127.0.0.1:" + std::to_string(server.port()),
                                         kAgent.substr(0, kAgent.size() - 2)};
    for (std::string line : c.expectedAfterAgent) {
      if (const size_t at = line.find("{url}"); at != std::string::npos) {
        // The 5 is the length of "{url}".
        line.replace(at, 5, spec.url);
      }
      expected.push_back(line);
    }
    EXPECT_EQ(HeadLines(server.Requests()[0]), expected);
  }
}

TEST_F(PageFetcherTest, PortAndPathComeFromTheAddress) {
  struct Case {
    std::string url;
    std::string requestLine;
    std::string host;
  };
  // An explicit port stays in Host, a missing path becomes "/", and an address without a scheme is
  // fetched as http. Referer repeats the address exactly as given.
  const Case cases[] = {
      {"http://shop.example:8080/a/b?c=1&d=2", "GET /a/b?c=1&d=2 HTTP/1.1", "shop.example:8080"},
      {"http://shop.example", "GET / HTTP/1.1", "shop.example"},
      {"shop.example/list/2.html", "GET /list/2.html HTTP/1.1", "shop.example"},
  };
  RawServer server(Answer("ok"));
  // Routes every host to the raw server, so names such as shop.example need not resolve.
  UseEndpoints("127.0.0.1:" + std::to_string(server.port()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HttpRequestSpec spec;
    spec.url = c.url;
    EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "ok");
  }
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(RequestLine(requests[i]), cases[i].requestLine);
    EXPECT_EQ(HeadLines(requests[i])[0], "Host: " + cases[i].host);
    // Index 3, because Host, User-Agent and Accept come first.
    EXPECT_EQ(HeadLines(requests[i])[3], "Referer: " + cases[i].url);
  }
}

TEST_F(PageFetcherTest, PostAddsContentHeadersOnlyForABody) {
  struct Case {
    std::string method;
    std::string postData;
    std::string extraHeaders;
    std::vector<std::string> tail;  // header lines after Accept-Language
  };
  const std::string big(3000, 'x');
  // The method is matched in any case and always sent as "POST". An empty body gets no content
  // headers. An extra content-type replaces the default type but not Content-Length. The 3000-byte
  // body checks that a larger body arrives whole.
  const Case cases[] = {
      {"POST",
       "a=1&b=2",
       "",
       {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 7"}},
      {"post", "", "", {}},
      {"Post", "x=1", "content-type: text/plain\r\n", {"Content-Length: 3"}},
      {"POST",
       big,
       "",
       {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 3000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.postData.size()));
    RawServer server(Answer("posted"));
    HttpRequestSpec spec;
    spec.url = server.Base() + "/form";
    spec.method = c.method;
    spec.postData = c.postData;
    spec.extraHeaders = c.extraHeaders;
    EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "posted");
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_EQ(RequestLine(request), "POST /form HTTP/1.1");
    std::vector<std::string> lines = HeadLines(request);
    // Content headers are expected only after Accept-Language, so the tail after it is compared.
    const auto language = std::find(lines.begin(), lines.end(), "Accept-Language: zh-cn");
    ASSERT_NE(language, lines.end());
    EXPECT_EQ(std::vector<std::string>(language + 1, lines.end()), c.tail);
    EXPECT_EQ(Body(request), c.postData);
  }
}

TEST_F(PageFetcherTest, OtherMethodsSendNothingAndLeaveTheOutputsAlone) {
  RawServer server(Answer("never"));
  // Only GET and POST are accepted; "get " with a trailing space is refused too. The check happens
  // before any connection is made, which Connections() == 0 confirms.
  for (const char* method : {"PUT", "DELETE", "HEAD", "get "}) {
    SCOPED_TRACE(method);
    text::Text cookies = "kept";
    text::Text headers = "kept";
    HttpRequestSpec spec;
    spec.url = server.Base() + "/";
    spec.method = method;
    spec.returnedCookies = &cookies;
    spec.returnedHeaders = &headers;
    const TransferResult result = PageFetcher::Fetch(spec);
    EXPECT_EQ(result.status, TransferStatus::kFailed);
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(cookies, "kept");
    EXPECT_EQ(headers, "kept");
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(PageFetcherTest, ErrorPagesAndRedirectsGiveTheFinalBody) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("no such page", "text/html");
    });
    s.Get("/old", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/hop"); });
    s.Get("/hop",
          [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/new", 301); });
    s.Get("/new", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("final page", "text/html");
    });
  });
  HttpRequestSpec spec;
  spec.url = server.Base() + "/missing";
  // A 404 still yields its body.
  EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "no such page");

  text::Text headers;
  spec.url = server.Base() + "/old";
  spec.returnedHeaders = &headers;
  // /old answers 302 to /hop, which answers 301 to /new; only the final response's head goes to
  // returnedHeaders. Its Content-Length of 10 is the length of "final page".
  EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "final page");
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
  EXPECT_NE(headers.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_TRUE(headers.ends_with("\r\n\r\n"));
}

TEST_F(PageFetcherTest, ReturnedCookiesKeepNameValuePairsWithAValueAndAFollowingSemicolon) {
  struct Case {
    std::string setCookieLines;
    std::string expected;
  };
  // A pair is kept only when it has a value and a semicolon after it: "c=3" and "d=" are dropped,
  // and "e=5;HttpOnly" is kept. Only the "Set-Cookie" spelling is matched. Kept pairs are joined
  // with "; ".
  const Case cases[] = {
      {"Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\n", "a=1; b=2"},
      {"Set-Cookie: c=3\r\n", ""},
      {"Set-Cookie: d=; path=/\r\n", ""},
      {"Set-Cookie: a=1; path=/\r\nSet-Cookie: c=3\r\nSet-Cookie: e=5;HttpOnly\r\n", "a=1; e=5"},
      {"set-cookie: z=1; path=/\r\n", ""},
      {"X-Note: none\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setCookieLines);
    const std::string head =
        "HTTP/1.1 200 OK\r\n" + c.setCookieLines + "Content-Length: 4\r\nConnection: close\r\n\r\n";
    // Sends a hand-written head so that returnedHeaders can be compared with it byte for byte.
    RawServer server([head](const std::string&) { return head + "body"; });
    // The prior value is replaced, not appended to, even when nothing is kept.
    text::Text cookies = "previous=1";
    text::Text headers;
    HttpRequestSpec spec;
    spec.url = server.Base() + "/c";
    spec.returnedCookies = &cookies;
    spec.returnedHeaders = &headers;
    EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "body");
    EXPECT_EQ(cookies, c.expected);
    EXPECT_EQ(headers, head);
  }
}

TEST_F(PageFetcherTest, CookieStoreTakesPartUnlessExplicitCookiesAreSentWithoutIt) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/set", [](const httplib::Request& q, httplib::Response& r) {
      r.set_header("Set-Cookie", q.get_param_value("c") + "; path=/");
      r.set_content("set", "text/plain");
    });
    s.Get("/echo", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(q.get_header_value("Cookie"), "text/plain");
    });
  });
  auto fetch = [&](const std::string& path, const std::string& cookies, bool useStore) {
    HttpRequestSpec spec;
    spec.url = server.Base() + path;
    spec.cookies = cookies;
    spec.useCookieStore = useStore;
    return AsString(PageFetcher::Fetch(spec).body);
  };
  EXPECT_EQ(fetch("/echo", "", false), "");
  // "%3D" is "=", so the server sets s=1. With empty cookies the store records it, although
  // useCookieStore is false.
  EXPECT_EQ(fetch("/set?c=s%3D1", "", false), "set");
  EXPECT_EQ(fetch("/echo", "", false), "s=1");
  // Whitespace-only cookies count as none, so the store supplies them.
  EXPECT_EQ(fetch("/echo", "   ", false), "s=1");
  // Explicit cookies alone: the store neither sends nor keeps anything.
  EXPECT_EQ(fetch("/echo", "e=5; f=6", false), "e=5; f=6");
  EXPECT_EQ(fetch("/set?c=t%3D2", "e=5", false), "set");
  EXPECT_EQ(fetch("/echo", "", false), "s=1");
  // With the store taking part both go out, and the response's cookies are kept.
  EXPECT_EQ(fetch("/echo", "e=5", true), "s=1; e=5");
  EXPECT_EQ(fetch("/set?c=u%3D3", "e=5", true), "set");
  const std::string both = fetch("/echo", "", false);  // the store's order is its own
  EXPECT_TRUE(both == "s=1; u=3" || both == "u=3; s=1") << both;
  ClearCookieStore();
  EXPECT_EQ(fetch("/echo", "", false), "");
}

TEST_F(PageFetcherTest, SilentServerGivesEmptyBytesAfterTheTimeOut) {
  RawServer server([](const std::string&) { return std::string(); });
  text::Text cookies = "kept";
  HttpRequestSpec spec;
  spec.url = server.Base() + "/slow";
  spec.timeoutSeconds = 1;
  spec.returnedCookies = &cookies;
  // Starts non-empty and kCompleted, so the checks prove that Fetch replaced both.
  TransferResult result{{'x'}, TransferStatus::kCompleted};
  testing::BackgroundCall fetch([&] { result = PageFetcher::Fetch(spec); });
  ASSERT_TRUE(fetch.WaitReturned()) << "the time-out did not end the wait";
  EXPECT_EQ(result.status, TransferStatus::kTimedOut);
  EXPECT_TRUE(result.body.empty());
  EXPECT_EQ(cookies, "kept");
  // A single connection: the time-out does not lead to a retry.
  EXPECT_EQ(server.Connections(), 1);
}

// The time-out bounds the whole request, however steadily the bytes come: a body still coming
// when it passes is dropped, and one that comes well within it is kept. Only the pace of the
// server is timed; what the test checks is the result.
TEST_F(PageFetcherTest, TheTimeOutBoundsTheWholeRequest) {
  struct Case {
    const char* what;
    std::int32_t timeoutSeconds;
    std::string body;  // one byte every 200 ms
    TransferStatus status;
  };
  // At 200 ms per byte, 15 bytes take 3 s, past a 1 s limit; "abc" takes 0.6 s, well within 5 s.
  const Case cases[] = {
      // 3 seconds of body: longer than the time-out asked for, far shorter than the default.
      {"body longer than the time-out", 1, std::string(15, 'b'), TransferStatus::kTimedOut},
      {"body well within the time-out", 5, "abc", TransferStatus::kCompleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawServer server(Answer(c.body), std::chrono::milliseconds(200));
    HttpRequestSpec spec;
    spec.url = server.Base() + "/drip";
    spec.timeoutSeconds = c.timeoutSeconds;
    const TransferResult result = PageFetcher::Fetch(spec);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(AsString(result.body), c.status == TransferStatus::kCompleted ? c.body : "");
  }
}

TEST_F(PageFetcherTest, StopEndsEveryWaitOfItsRun) {
  RawServer server([](const std::string&) { return std::string(); });
  CancelToken stop;
  constexpr int kThreads = 5;
  // Pre-filled so each check proves that its thread's call overwrote the value.
  std::vector<TransferResult> results(kThreads, {{'x'}, TransferStatus::kCompleted});
  std::vector<std::unique_ptr<testing::BackgroundCall>> fetches;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // i is captured by value, so each thread writes only its own element of results.
    fetches.push_back(std::make_unique<testing::BackgroundCall>([&, i] {
      HttpRequestSpec spec;  // the default 90 seconds, longer than any wait of the test
      spec.url = server.Base() + "/wait" + std::to_string(i);
      results[i] = PageFetcher::Fetch(spec, &stop);
    }));
  }
  // Every request has reached the server, which holds them all unanswered.
  EXPECT_TRUE(testing::WaitUntil([&] { return server.Requests().size() >= kThreads; }));
  // One token cancels every fetch that was given it.
  stop.Cancel();
  for (const auto& fetch : fetches)
    ASSERT_TRUE(fetch->WaitReturned()) << "the stop left a request waiting";
  for (const TransferResult& result : results) {
    EXPECT_EQ(result.status, TransferStatus::kCancelled);
    EXPECT_TRUE(result.body.empty());
  }

  // Requests of a stopped run do not go out at all.
  HttpRequestSpec spec;
  spec.url = server.Base() + "/after";
  const TransferResult after = PageFetcher::Fetch(spec, &stop);
  EXPECT_EQ(after.status, TransferStatus::kCancelled);
  EXPECT_TRUE(after.body.empty());
  // Still five: the fetch after cancellation never connected.
  EXPECT_EQ(server.Connections(), kThreads);
}

TEST_F(PageFetcherTest, ABodyCutOffByTheServerIsReturnedAsFarAsItCame) {
  RawServer server([](const std::string&) {
    // Announces 100 bytes, sends 10, then closes.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
  });
  HttpRequestSpec spec;
  spec.url = server.Base() + "/cut";
  EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "0123456789");
}

TEST_F(PageFetcherTest, UnreachableServerGivesEmptyBytesAndLeavesTheOutputsAlone) {
  text::Text headers = "kept";
  HttpRequestSpec spec;
  spec.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  spec.returnedHeaders = &headers;
  const TransferResult result = PageFetcher::Fetch(spec);
  // The returned headers stay as they were when the connection fails.
  EXPECT_EQ(result.status, TransferStatus::kUnreachable);
  EXPECT_TRUE(result.body.empty());
  EXPECT_EQ(headers, "kept");
}

TEST_F(PageFetcherTest, ConnectToReachesTheConfiguredServerUnderTheAddressHost) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/offer/9.html", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("host " + q.get_header_value("Host"), "text/plain");
    });
  });
  // Connects to the local server while Host keeps the address's name; port 80 is implied, so no
  // port appears.
  UseEndpoints("127.0.0.1:" + std::to_string(server.port()));
  HttpRequestSpec spec;
  spec.url = "http://detail.marketplace.example/offer/9.html";
  EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "host detail.marketplace.example");
}

TEST_F(PageFetcherTest, CredentialsGoOutOnlyWhenTheServerAsksForThem) {
  RawServer server([](const std::string& request) {
    // "user:pass" in base 64.
    if (request.find("\r\nAuthorization: Basic dXNlcjpwYXNz\r\n") != std::string::npos) {
      return RawResponse("200 OK", "", "inside");
    }
    // Asks for Basic credentials when the request carries none or carries the wrong ones.
    return RawResponse("401 Unauthorized", "WWW-Authenticate: Basic realm=\"shop\"\r\n", "no");
  });
  HttpRequestSpec spec;
  spec.url = server.Base() + "/private";
  spec.userName = "user";
  spec.password = "pass";
  EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "inside");
  const std::vector<std::string> requests = server.Requests();
  // Two requests: one without credentials, then one repeated after the 401.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
}

TEST_F(PageFetcherTest, ProxyReceivesTheAbsoluteAddress) {
  RawServer proxy(Answer("via proxy"));
  HttpRequestSpec spec;
  spec.url = "http://far.example/item?id=5";
  spec.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_EQ(AsString(PageFetcher::Fetch(spec).body), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // Through a proxy, the request line carries the absolute address instead of only the path.
  EXPECT_EQ(RequestLine(proxy.Requests()[0]), "GET http://far.example/item?id=5 HTTP/1.1");
}

TEST_F(PageFetcherTest, KeepUiResponsiveProcessesEventsWhileWaiting) {
  // The silent server holds each request until the 1 s time-out, which gives the wait time to call
  // the UI.
  RawServer server([](const std::string&) { return std::string(); });
  for (bool keepUiResponsive : {false, true}) {
    testing::RecordingUi ui;
    HttpRequestSpec spec;
    spec.url = server.Base() + "/slow";
    spec.timeoutSeconds = 1;
    spec.keepUiResponsive = keepUiResponsive;
    spec.uiServices = &ui;
    const TransferResult result = PageFetcher::Fetch(spec);
    EXPECT_EQ(result.status, TransferStatus::kTimedOut);
    EXPECT_TRUE(result.body.empty());
    // ProcessPendingEvents is called during the wait only when keepUiResponsive is set.
    EXPECT_EQ(ui.pendingEventCalls > 0, keepUiResponsive);
  }
}

TEST_F(PageFetcherTest, AddressesOfOtherSchemesAreRefused) {
  HttpRequestSpec spec;
  spec.url = "file:///etc/hostname";
  const TransferResult result = PageFetcher::Fetch(spec);
  // Schemes other than http fail at once with kFailed.
  EXPECT_EQ(result.status, TransferStatus::kFailed);
  EXPECT_TRUE(result.body.empty());
}

TEST_F(PageFetcherTest, ThreadsFetchSideBySideWithTheSharedCookieStore) {
  HttpServer server(
      [](httplib::Server& s) {
        // The two captured numbers name the thread and the request; the body echoes them and the
        // cookie carries them.
        s.Get(R"(/t/(\d+)/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
          r.set_header("Set-Cookie",
                       "t" + q.matches[1].str() + "=" + q.matches[2].str() + "; path=/");
          r.set_content(q.matches[1].str() + ":" + q.matches[2].str(), "text/plain");
        });
      },
      100);
  constexpr int kThreads = 5;
  constexpr int kRequests = 20;
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        HttpRequestSpec spec;
        spec.url = server.Base() + "/t/" + std::to_string(t) + "/" + std::to_string(i);
        text::Text cookies;
        spec.returnedCookies = &cookies;
        const std::string expected = std::to_string(t) + ":" + std::to_string(i);
        // The store is shared by all threads, but returnedCookies must hold only this response's
        // own cookie.
        if (AsString(PageFetcher::Fetch(spec).body) == expected &&
            cookies == "t" + std::to_string(t) + "=" + std::to_string(i)) {
          ++good[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int count : good) EXPECT_EQ(count, kRequests);
}

}  // namespace
}  // namespace marrowfin::net
