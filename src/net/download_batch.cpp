#include "net/download_batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "net/curl_transfer.h"
#include "net/download.h"

namespace marrowfin::net {
namespace {

using internal::MultiWaker;
using internal::Transfer;

// While transfers are held back, how often the batch looks whether the hold was lifted.
constexpr int kHoldPollMs = 50;
// Longest single wait for network activity; cancellation wakes it at once.
constexpr int kLongestWaitMs = 1000;
// The pictures of a worker come from a few hosts; up to eight connections to each stay open
// after a batch (libcurl would otherwise keep four per handle still added).
constexpr long kKeptConnections = 32;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct Download {
  std::size_t index = 0;
  std::unique_ptr<Transfer> transfer;
  FileHandle file;  // where the body goes; null: into memory
};

class Batch {
 public:
  Batch(std::span<const text::Text> addresses, std::span<const std::filesystem::path> files,
        int maxInFlight, CURLM* multi, TransferHold* hold)
      : m_addresses(addresses),
        m_files(files),
        m_limit(static_cast<std::size_t>(std::max(maxInFlight, 1))),
        m_multi(multi),
        m_hold(hold),
        m_results(addresses.size(), TransferResult{{}, TransferStatus::kCancelled}) {}

  std::vector<TransferResult> Run(CancelToken* stop) {
    MultiWaker waker(m_multi);
    CancelRegistration registration(stop, &waker);
    for (;;) {
      if (registration.Cancelled()) break;
      StartWhatMayStart(registration);
      if (m_inFlight.empty()) break;  // all done, or the hold refused the rest
      int running = 0;
      if (curl_multi_perform(m_multi, &running) != CURLM_OK) break;
      CollectFinished();
      if (m_inFlight.empty() || registration.Cancelled()) continue;
      // A slot that has just come free takes the next download now, not after the next network
      // event (up to a whole round trip later).
      if (MayStartMore()) continue;
      curl_multi_poll(m_multi, nullptr, 0, m_heldBack ? kHoldPollMs : kLongestWaitMs, nullptr);
    }
    // Cancelled or failed: whatever is still in flight ends here, with empty bytes.
    for (Download& download : m_inFlight)
      curl_multi_remove_handle(m_multi, download.transfer->Easy());
    m_inFlight.clear();
    return std::move(m_results);
  }

 private:
  void StartWhatMayStart(const CancelRegistration& registration) {
    m_heldBack = false;
    while (!m_refused && m_next < m_addresses.size() && m_inFlight.size() < m_limit) {
      if (m_hold != nullptr && m_hold->Held()) {
        // Those in flight go on; the rest waits until the hold is lifted.
        if (!m_inFlight.empty()) {
          m_heldBack = true;
          return;
        }
        if (!m_hold->WaitUntilReleased()) {
          m_refused = true;
          return;
        }
        if (registration.Cancelled()) return;
        continue;
      }
      const std::size_t index = m_next++;
      m_results[index].status = TransferStatus::kFailed;  // until it ends otherwise
      auto transfer = std::make_unique<Transfer>(internal::HandleReuse::kCallerMulti);
      if (!transfer->Ok() || !internal::SetUpDownload(*transfer, m_addresses[index])) continue;
      FileHandle file;
      if (!m_files.empty()) {
        file.reset(std::fopen(m_files[index].c_str(), "wb"));
        if (file == nullptr) {
          m_results[index] = {{}, TransferStatus::kNotWritten, 0, errno};
          continue;
        }
        transfer->SendBodyTo(file.get());
      }
      if (curl_multi_add_handle(m_multi, transfer->Easy()) != CURLM_OK) continue;
      m_results[index].status = TransferStatus::kCancelled;  // unless it ends
      m_inFlight.push_back({index, std::move(transfer), std::move(file)});
    }
  }

  // True when a download is waiting that a free slot could start.
  bool MayStartMore() const {
    return !m_refused && !m_heldBack && m_next < m_addresses.size() && m_inFlight.size() < m_limit;
  }

  void CollectFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      // The message dies with the handle's removal.
      const CURLcode code = message->data.result;
      const auto done =
          std::find_if(m_inFlight.begin(), m_inFlight.end(),
                       [easy](const Download& d) { return d.transfer->Easy() == easy; });
      if (done == m_inFlight.end()) continue;
      curl_multi_remove_handle(m_multi, easy);
      TransferResult& result = m_results[done->index];
      result.status = done->transfer->EndOf(code);
      // The body is whole only once its file took the last bytes.
      if (done->file != nullptr && std::fclose(done->file.release()) != 0 &&
          result.status == TransferStatus::kCompleted)
        result = {{}, TransferStatus::kNotWritten, 0, errno};
      if (result.status == TransferStatus::kNotWritten && result.writeError == 0)
        result.writeError = done->transfer->BodyWriteError();
      if (result.status == TransferStatus::kCompleted) {
        result.body = std::move(done->transfer->Body());
        result.size = done->transfer->BodySize();
      }
      m_inFlight.erase(done);
    }
  }

  const std::span<const text::Text> m_addresses;
  const std::span<const std::filesystem::path> m_files;  // empty: bodies into memory
  const std::size_t m_limit;
  CURLM* const m_multi;
  TransferHold* const m_hold;
  std::vector<TransferResult> m_results;
  std::vector<Download> m_inFlight;
  std::size_t m_next = 0;   // the index of the next download to start
  bool m_refused = false;   // the hold refused further transfers
  bool m_heldBack = false;  // the hold kept transfers back that could have started
};

}  // namespace

std::vector<TransferResult> DownloadBatch(std::span<const text::Text> addresses, int maxInFlight,
                                          CancelToken* stop, TransferHold* hold,
                                          std::span<const std::filesystem::path> files) {
  if (addresses.empty()) return {};
  if (!files.empty() && files.size() != addresses.size())
    return std::vector<TransferResult>(addresses.size());
  internal::MultiLease lease;
  CURLM* multi = lease.Multi();
  if (multi == nullptr) return std::vector<TransferResult>(addresses.size());
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
  return Batch(addresses, files, maxInFlight, multi, hold).Run(stop);
}

}  // namespace marrowfin::net
