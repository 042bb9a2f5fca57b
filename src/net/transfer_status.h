#pragma once
// How a transfer ended, for callers that tell the user more than "no bytes", and the limits
// every transfer of the system keeps to.

#include <cstddef>

#include "text/text.h"

namespace marrowfin::net {

/// The largest response body any transfer accepts (pictures, answers, pages, the credential
/// document); a larger body fails the transfer as it arrives.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

/// How much of a body written to a file a transfer keeps in memory: enough to tell a picture's
/// type from its first bytes.
inline constexpr std::size_t kBodyHeadBytes = 64;

enum class TransferStatus {
  kCompleted,       ///< the body arrived (whatever the HTTP status)
  kFailed,          ///< the request could not be made or the transport failed
  kUnreachable,     ///< nothing came back from the host: no connection (refused, no such name,
                    ///< a connect time-out), or it was reset or closed before any answer
  kTimedOut,        ///< a time limit passed first
  kCancelled,       ///< the stop token was cancelled
  kTooLarge,        ///< the body is (or was announced to be) larger than kMaxBodyBytes
  kRefusedAddress,  ///< the address resolved to one a picture may not come from
  kNotWritten,      ///< the body came but its file could not be written (writeError says why)
};

/// A response body and how its transfer ended; the body is empty unless status is kCompleted.
/// A body written to a file (a batch with files) is there, and body holds its first
/// kBodyHeadBytes bytes; size is the whole body's size either way.
struct TransferResult {
  text::Bytes body;
  TransferStatus status = TransferStatus::kFailed;
  std::size_t size = 0;
  /// For kNotWritten: the errno of the write that failed.
  int writeError = 0;
};

}  // namespace marrowfin::net
