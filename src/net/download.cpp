#include "net/download.h"

#include <string>

#include "net/curl_transfer.h"

namespace marrowfin::net {
namespace internal {

// Shared with the benchmark, which compares the two kinds of handle reuse.
text::Bytes DownloadBytesWith(HandleReuse reuse, std::string_view address, CancelToken* stop) {
  Transfer transfer(reuse);
  if (!transfer.Ok()) return {};
  const std::string url(address);
  curl_easy_setopt(transfer.Easy(), CURLOPT_URL, url.c_str());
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
