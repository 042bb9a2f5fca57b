#include "net/download.h"

#include <chrono>
#include <string>

#include "net/address_guard.h"
#include "net/curl_transfer.h"

namespace marrowfin::net {
namespace internal {

bool SetUpDownload(Transfer& transfer, std::string_view address, const AddressPolicy& allowed) {
  // With connect_to every connection goes to the one configured server: nothing to guard.
  if (!transfer.UsesConnectTo()) transfer.RefuseAddresses(allowed);
  const std::string url(address);
  curl_easy_setopt(transfer.Easy(), CURLOPT_URL, url.c_str());
  // A batch drives its transfers itself, so the limit travels with the handle.
  curl_easy_setopt(transfer.Easy(), CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(kDownloadTimeout).count()));
  return true;
}

bool SetUpDownload(Transfer& transfer, std::string_view address) {
  return SetUpDownload(transfer, address, [](std::string_view ip) { return IsPublicAddress(ip); });
}

namespace {

TransferResult Download(HandleReuse reuse, std::string_view address, CancelToken* stop,
                        const AddressPolicy& allowed) {
  Transfer transfer(reuse);
  if (!transfer.Ok() || !SetUpDownload(transfer, address, allowed)) return {};
  TransferLimits limits;
  limits.total = kDownloadTimeout;
  TransferResult result;
  result.status = transfer.Run(limits, stop);
  if (result.status == TransferStatus::kCompleted) {
    result.body = std::move(transfer.Body());
    result.size = transfer.BodySize();
  }
  return result;
}

}  // namespace

// Shared with the benchmark, which compares the two kinds of handle reuse.
TransferResult DownloadBytesWith(HandleReuse reuse, std::string_view address, CancelToken* stop) {
  return Download(reuse, address, stop, [](std::string_view ip) { return IsPublicAddress(ip); });
}

TransferResult DownloadWithPolicy(std::string_view address, CancelToken* stop,
                                  const AddressPolicy& allowed) {
  return Download(HandleReuse::kThreadHandles, address, stop, allowed);
}

}  // namespace internal

TransferResult DownloadBytes(std::string_view address, CancelToken* stop) {
  return internal::DownloadWithPolicy(address, stop,
                                      [](std::string_view ip) { return IsPublicAddress(ip); });
}

}  // namespace marrowfin::net
