#pragma once
// Picture downloads: one plain GET of an address into bytes.
//
// The addresses come from marketplace data, so when connect_to is empty (the real marketplace)
// a download never connects to an address of this host or of a private network (see
// IsPublicAddress), redirects included; the configured endpoints are not downloads and are not
// restricted.
//
// Any thread may call DownloadBytes, several at the same time. Each thread keeps its connections
// open between calls, so a worker that downloads many pictures from the same hosts reuses them.

#include <chrono>
#include <string_view>

#include "net/cancel_token.h"
#include "net/transfer_status.h"
#include "text/text.h"

namespace marrowfin::net {

/// Longest a download may take before it is given up.
inline constexpr std::chrono::seconds kDownloadTimeout{90};

/// The body of a GET of address (redirects followed) whatever the status, with kCompleted; empty
/// bytes and the cause on a transport failure, after kDownloadTimeout, when stop is cancelled,
/// for a body larger than kMaxBodyBytes or an address refused as above. A caller that only wants
/// the bytes takes the body: it is empty on any failure.
TransferResult DownloadBytes(std::string_view address, CancelToken* stop = nullptr);

}  // namespace marrowfin::net
