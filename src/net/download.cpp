#include "net/download.h"

#include <string>

#include "net/curl_transfer.h"

namespace marrowfin::net {
namespace internal {

bool SetUpDownload(Transfer& transfer, std::string_view address) {
  const std::string url(address);
  curl_easy_setopt(transfer.Easy(), CURLOPT_URL, url.c_str());
  // The batch drives its transfers itself, so the limit travels with the handle.
  curl_easy_setopt(transfer.Easy(), CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(kDownloadTimeout).count()));
  return true;
}

// Shared with the benchmark, which compares the two kinds of handle reuse.
text::Bytes DownloadBytesWith(HandleReuse reuse, std::string_view address, CancelToken* stop) {
  Transfer transfer(reuse);
  if (!transfer.Ok() || !SetUpDownload(transfer, address)) return {};
  TransferLimits limits;
  limits.total = kDownloadTimeout;
  if (transfer.Run(limits, stop) != TransferEnd::kCompleted) return {};
  return std::move(transfer.Body());
}

}  // namespace internal

text::Bytes DownloadBytes(std::string_view address, CancelToken* stop) {
  return internal::DownloadBytesWith(internal::HandleReuse::kThreadHandles, address, stop);
}

}  // namespace marrowfin::net
