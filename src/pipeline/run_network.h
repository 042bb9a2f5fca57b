#pragma once
// RunNetwork: what a packaging run asks of the network, the seam through which tests, the fuzzer
// and the benchmarks give a run a network of their own (RunController::SetNetworkFactory), and
// the real one (MakeNetRunNetwork), both here.
//
// Every call answers with how its transfer ended, so a network that can tell more than "no
// bytes" (a body too large, a refused address) is heard by the run, which logs it.
//
// Thread safety: a run calls its network from its five worker threads at once and Cancel from
// the controlling thread; an implementation must allow both. Ownership: each run owns the
// network it was given and destroys it after its workers have ended.

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "net/transfer_status.h"
#include "text/text.h"

namespace marrowfin::net {
class TransferHold;
}

namespace marrowfin::pipeline {

/// What one open-API request brought back.
struct PageAnswer {
  /// An empty answer: the request got no answer at all.
  PageAnswer() = default;
  /// The body of an answer that arrived (it may be empty).
  PageAnswer(text::Bytes body)
      : answered(true), bytes(std::move(body)), status(net::TransferStatus::kCompleted) {}
  /// No answer, for the reason status gives (not kCompleted).
  explicit PageAnswer(net::TransferStatus failure) : status(failure) {}

  /// False when the request failed, timed out or was cancelled before an answer arrived.
  bool answered = false;
  text::Bytes bytes;
  /// How the request ended.
  net::TransferStatus status = net::TransferStatus::kFailed;
};

/// What a run asks of the network. Cancel makes every wait in progress and every later call
/// return at once with nothing.
class RunNetwork {
 public:
  virtual ~RunNetwork() = default;
  /// One GET of an open-API address; no answer on failure, time-out or cancellation.
  virtual PageAnswer FetchPage(std::string_view url) = 0;
  /// One GET of a picture address and how it ended: the body with kCompleted, or empty bytes and
  /// the cause (a failure, a cancellation, a body too large, a refused address).
  virtual net::TransferResult DownloadBytes(std::string_view url) = 0;
  /// A GET of each picture address into files[index] (created or emptied), each ended as
  /// DownloadBytes ends it, by index: started in order, at most maxInFlight at a time, none while
  /// hold is held; once hold refuses, the rest end kCancelled. A body that came is in its file,
  /// the result telling its size and holding its first net::kBodyHeadBytes bytes; a file whose
  /// download did not complete is the caller's to remove. This one downloads them one after the
  /// other through DownloadBytes and writes each body into its file.
  virtual std::vector<net::TransferResult> DownloadBatch(
      std::span<const text::Text> urls, std::span<const std::filesystem::path> files,
      int maxInFlight, net::TransferHold& hold);
  /// Ends every network wait of the run, now and later.
  virtual void Cancel() = 0;
};

/// A network for one run backed by the net module, all its waits tied to one cancel token.
std::unique_ptr<RunNetwork> MakeNetRunNetwork();

}  // namespace marrowfin::pipeline
