/*
 * Gives a packaging run its real network, a class that hands page fetches, single downloads and
 * batches to the net module with one cancel token shared by all its calls, so one Cancel ends
 * every wait in progress and every later call. It also holds the default DownloadBatch, used by a
 * network that does not override it: it downloads the addresses one by one through DownloadBytes
 * and writes each body to its file.
 */
#include "pipeline/run_network.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "net/cancel_token.h"
#include "net/download.h"
#include "net/download_batch.h"
#include "net/page_fetcher.h"
#include "text/atomic_file.h"

namespace marrowfin::pipeline {
namespace {

// Each instance owns its own token, so cancelling one run's network leaves other networks
// untouched.
class NetRunNetwork final : public RunNetwork {
 public:
  PageAnswer FetchPage(std::string_view url) override {
    net::HttpRequestSpec spec;
    spec.url = text::Text(url);
    // An empty body alone cannot tell a failed request from an empty answer; the status can.
    net::TransferResult result = net::PageFetcher::Fetch(spec, &m_token);
    // A failed status builds the answer through the status constructor, which leaves answered
    // false.
    if (result.status != net::TransferStatus::kCompleted) return PageAnswer(result.status);
    return PageAnswer(std::move(result.body));
  }
  net::TransferResult DownloadBytes(std::string_view url) override {
    return net::DownloadBytes(url, &m_token);
  }
  std::vector<net::TransferResult> DownloadBatch(std::span<const text::Text> urls,
                                                 std::span<const std::filesystem::path> files,
                                                 int maxInFlight,
                                                 net::TransferHold& hold) override {
    return net::DownloadBatch(urls, maxInFlight, &m_token, &hold, files);
  }
  void Cancel() override { m_token.Cancel(); }

 private:
  net::CancelToken m_token;
};

}  // namespace

std::unique_ptr<RunNetwork> MakeNetRunNetwork() { return std::make_unique<NetRunNetwork>(); }

std::vector<net::TransferResult> RunNetwork::DownloadBatch(
    std::span<const text::Text> urls, std::span<const std::filesystem::path> files, int,
    net::TransferHold& hold) {
  // Prefilled as kCancelled, so entries left after the hold refuses, or with no file at their
  // index, stay cancelled.
  std::vector<net::TransferResult> results(
      urls.size(), net::TransferResult{{}, net::TransferStatus::kCancelled});
  for (std::size_t index = 0; index < urls.size() && index < files.size(); ++index) {
    if (hold.Held() && !hold.WaitUntilReleased()) break;
    net::TransferResult& result = results[index] = DownloadBytes(urls[index]);
    const text::Bytes& body = result.body;
    if (result.status == net::TransferStatus::kCompleted) {
      const text::WriteOutcome written = text::WriteFileAtomically(
          files[index], std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
          text::Durability::kUnsynced);
      // A body that could not be written turns a completed download into kNotWritten, carrying the
      // write error.
      if (!written) result = {{}, net::TransferStatus::kNotWritten, 0, written.error};
    }
    if (result.status != net::TransferStatus::kCompleted) {
      // A failure keeps only its status and write error; the body bytes are dropped.
      result = {{}, result.status, 0, result.writeError};
      continue;
    }
    // The size records the whole body before the body is cut to at most kBodyHeadBytes.
    result.size = body.size();
    result.body.resize(std::min(result.size, net::kBodyHeadBytes));
  }
  return results;
}

}  // namespace marrowfin::pipeline
