#pragma once
// Picture downloads: one plain GET of an address into bytes.
//
// Any thread may call DownloadBytes, several at the same time. Each thread keeps its connections
// open between calls, so a worker that downloads many pictures from the same hosts reuses them.

#include <chrono>
#include <string_view>

#include "net/cancel_token.h"
#include "text/text.h"

namespace marrowfin::net {

/// Longest a download may take before it is given up.
inline constexpr std::chrono::seconds kDownloadTimeout{90};

/// The body of a GET of address (redirects followed) whatever the status; empty bytes on any
/// transport failure, after kDownloadTimeout, or when stop is cancelled.
text::Bytes DownloadBytes(std::string_view address, CancelToken* stop = nullptr);

}  // namespace marrowfin::net
