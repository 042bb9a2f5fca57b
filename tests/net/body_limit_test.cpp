// Every transfer of the system (pictures, answers and pages, the credential document) takes a
// body of at most kMaxBodyBytes; a larger one fails the transfer while it arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/com_fetcher.h"
#include "net/download.h"
#include "net/download_batch.h"
#include "net/page_fetcher.h"
#include "net/transfer_status.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "test_servers.h"

namespace marrowfin::net {
namespace {

using testing::HttpServer;
using testing::RawResponse;
using testing::RawServer;
using testing::RecordingUi;
using testing::UseEndpoints;

// One byte over, the smallest body that must be refused.
constexpr std::size_t kTooLarge = kMaxBodyBytes + 1;

// Serves size bytes at /announced (with Content-Length) and at /chunked (chunked encoding, no
// length known in advance).
class BodyServer {
 public:
  // m_body is declared before m_server, so it exists before the handlers that read it and outlives
  // them on destruction.
  explicit BodyServer(std::size_t size)
      : m_body(size, 'b'), m_server([this](httplib::Server& s) {
          s.Get("/announced", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(m_body, "application/octet-stream");
          });
          s.Get("/chunked", [this](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                  if (offset >= m_body.size()) {
                    sink.done();
                    return true;
                  }
                  const std::size_t n = std::min<std::size_t>(1 << 20, m_body.size() - offset);
                  // Passes on the sink's result, so a client that stops reading ends the stream.
                  return sink.write(m_body.data() + offset, n);
                });
          });
        }) {}
  std::string Base() const { return m_server.Base(); }
  std::string ConnectTo() const { return m_server.ConnectTo(); }

 private:
  std::string m_body;
  HttpServer m_server;
};

// A body that ends where the connection closes, with no length at all.
std::string CloseDelimited(std::size_t size) {
  // No Content-Length and no chunking, so the size shows only as bytes keep arriving until the
  // connection closes.
  return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(size, 'b');
}

// Wraps each transfer path so both tests run them alike. The status is empty for
// ComFetcher::Fetch, which returns only bytes.
struct Fetcher {
  const char* what;
  // The body and, where the fetcher reports one, the status.
  std::function<std::pair<text::Bytes, std::optional<TransferStatus>>(const std::string& url)>
      fetch;
};

const Fetcher kFetchers[] = {
    {"picture download",
     [](const std::string& url) {
       TransferResult result = DownloadBytes(url);
       return std::make_pair(std::move(result.body), std::optional(result.status));
     }},
    {"picture download side by side",
     [](const std::string& url) {
       // The same URL twice in one batch; both must end alike, and the first stands for the pair.
       std::vector<TransferResult> results = DownloadBatch(std::vector<text::Text>{url, url}, 2);
       EXPECT_EQ(results[0].status, results[1].status);
       return std::make_pair(std::move(results[0].body), std::optional(results[0].status));
     }},
    {"picture download into a file",
     [](const std::string& url) {
       // The body goes to a file in a fresh temporary folder and is read back only when the
       // transfer completed. The reported size must match the file.
       testing::TempFolder folder("marrowfin-body-limit");
       const std::vector<std::filesystem::path> files = {folder.path() / "body"};
       std::vector<TransferResult> results =
           DownloadBatch(std::vector<text::Text>{url}, 1, nullptr, nullptr, files);
       text::Bytes body;
       if (results[0].status == TransferStatus::kCompleted) {
         body = text::ToBytes(testing::ReadFile(files[0]));
         EXPECT_EQ(body.size(), results[0].size);
       }
       return std::make_pair(std::move(body), std::optional(results[0].status));
     }},
    {"page fetch",
     [](const std::string& url) {
       HttpRequestSpec spec;
       spec.url = url;
       TransferResult result = PageFetcher::Fetch(spec);
       return std::make_pair(std::move(result.body), std::optional(result.status));
     }},
    {"plain request",
     [](const std::string& url) {
       RecordingUi ui;
       ComRequestSpec spec;
       spec.url = url;
       // With no status, only the empty body shows the failure.
       return std::make_pair(ComFetcher(ui).Fetch(spec), std::optional<TransferStatus>());
     }},
};

class BodyLimitTest : public ::testing::Test {
 protected:
  // Clears the routing each case sets, so no later test connects to a server that is gone.
  void TearDown() override { UseEndpoints(); }
};

TEST_F(BodyLimitTest, ABodyLargerThanTheLimitFailsTheTransfer) {
  BodyServer large(kTooLarge);
  RawServer unannounced([](const std::string&) { return CloseDelimited(kTooLarge); });
  struct Case {
    const char* what;
    std::string connectTo;
    std::string url;
  };
  // The three ways a body's length becomes known: in advance, chunk by chunk, or not until the
  // connection closes.
  const Case cases[] = {
      {"announced length", large.ConnectTo(), large.Base() + "/announced"},
      {"chunked", large.ConnectTo(), large.Base() + "/chunked"},
      {"ends with the connection", unannounced.ConnectTo(), unannounced.Base() + "/"},
  };
  for (const Fetcher& fetcher : kFetchers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fetcher.what) + ", " + c.what);
      // Sends every connection to this case's server, whatever host the URL names.
      UseEndpoints(c.connectTo);
      const auto [body, status] = fetcher.fetch(c.url);
      // Failure must leave no partial body behind.
      EXPECT_TRUE(body.empty()) << body.size() << " bytes";
      if (status) {
        EXPECT_EQ(*status, TransferStatus::kTooLarge);
      }
    }
  }
}

// Exactly kMaxBodyBytes must pass, so the limit is inclusive.
TEST_F(BodyLimitTest, ABodyOfExactlyTheLimitArrivesWhole) {
  BodyServer limit(kMaxBodyBytes);
  UseEndpoints(limit.ConnectTo());
  for (const Fetcher& fetcher : kFetchers) {
    for (const char* path : {"/announced", "/chunked"}) {
      SCOPED_TRACE(std::string(fetcher.what) + ", " + path);
      const auto [body, status] = fetcher.fetch(limit.Base() + path);
      EXPECT_EQ(body.size(), kMaxBodyBytes);
      // Checks every byte, so a body of the right size but wrong content fails.
      EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](unsigned char b) { return b == 'b'; }));
      if (status) {
        EXPECT_EQ(*status, TransferStatus::kCompleted);
      }
    }
  }
}

}  // namespace
}  // namespace marrowfin::net
