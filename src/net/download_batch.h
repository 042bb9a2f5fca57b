#pragma once
// Picture downloads side by side: the GETs of several addresses driven together on the calling
// thread, at most a given number in flight at a time.
//
// Each download is what DownloadBytes makes of its address (the same options, limits and
// refusals); only the waiting is shared. The transfers run on the calling thread's own libcurl
// multi handle, the one whose connections DownloadBytes keeps, so a worker's later downloads
// reuse the connections of its earlier ones, batch or not.
//
// Thread safety: any thread may run a batch, several threads at the same time; a batch belongs
// to the thread that runs it. The hold is asked from that thread only.

#include <filesystem>
#include <span>
#include <vector>

#include "net/cancel_token.h"
#include "net/transfer_status.h"
#include "text/text.h"

namespace marrowfin::net {

/// Holds back the next transfers of a batch (a paused run) without touching those in flight.
class TransferHold {
 public:
  /// True while no new transfer may start.
  virtual bool Held() = 0;
  /// Blocks until Held() would be false; false when the batch must start nothing more.
  virtual bool WaitUntilReleased() = 0;

 protected:
  ~TransferHold() = default;
};

/// A GET of each address, by index, each ended as DownloadBytes ends it (its body, or empty
/// bytes and the cause: a body too large, a refused address): transfers start in index order, at
/// most maxInFlight (at least 1) at a time, none while hold is held. A download that was not made
/// or did not end, because stop was cancelled or hold refused, ends kCancelled with empty bytes;
/// cancelling stop ends every transfer in flight at once.
///
/// With files (one per address), each body is written into its file as it arrives (created or
/// emptied when the transfer starts), so a batch holds no more than a small buffer per transfer in
/// flight whatever the bodies weigh; a file that cannot be written fails its download. A file
/// whose download did not complete is left as it is, for the caller to remove.
std::vector<TransferResult> DownloadBatch(std::span<const text::Text> addresses, int maxInFlight,
                                          CancelToken* stop = nullptr, TransferHold* hold = nullptr,
                                          std::span<const std::filesystem::path> files = {});

}  // namespace marrowfin::net
