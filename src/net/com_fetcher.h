#pragma once
// The plain request facility used for the credential document: one synchronous request with a
// fixed group of headers and a time-out on each phase (connecting, then every wait for data).
//
// Fetch runs on the calling thread and holds no shared state (no cookie store); any thread may
// call it. The ComFetcher keeps a reference to the user-interface services it was made with.

#include <chrono>
#include <cstdint>

#include "net/cancel_token.h"
#include "net/transfer_status.h"
#include "text/text.h"

namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::net {

/// The arguments of one request, in their order and with their defaults.
struct ComRequestSpec {
  /// Absolute address of the request.
  text::Text url;
  /// Request method, sent unchanged; empty means "GET".
  text::Text method = "GET";
  /// Request body, sent with every method (nothing for an empty body).
  text::Text postData;
  /// Value of the "Cookie" header, sent when not empty.
  text::Text cookies;
  /// When not null, the cookies the response sets are appended to it ("; " between pairs).
  text::Text* returnedCookies = nullptr;
  /// Proxy server, used when not empty.
  text::Text proxy;
  /// Time-out of each phase in seconds; 0 (or less) means 15.
  std::int32_t timeoutSeconds = 0;
  /// Proxy credentials, used when proxyUser is not empty.
  text::Text proxyUser;
  text::Text proxyPassword;
  /// Value of the "Referrer" header; empty means the url.
  text::Text referer;
  /// Longest the whole request may take, whatever the phases do; 0 means no such limit.
  std::chrono::milliseconds totalTimeout{0};
};

/// The body of one request and how its transfer ended.
struct ComFetchResult {
  /// The response body whatever its HTTP status; empty unless status is kCompleted.
  text::Bytes body;
  TransferStatus status = TransferStatus::kFailed;
  /// No HTTP facility: nothing was sent, the user has been told, and trying again cannot help.
  bool unavailable = false;
};

class ComFetcher {
 public:
  /// The agent text the request object sends of its own.
  static constexpr const char* kUserAgent =
      "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";

  explicit ComFetcher(ui::UiServices& ui) : m_ui(ui) {}

  /// Performs the request and returns the response body whatever its status; empty bytes when
  /// the server cannot be reached, a phase or the total time-out passes, the transfer breaks
  /// off, the body is larger than kMaxBodyBytes or stop is cancelled; empty bytes and the message
  /// "系统不支持本操作" when no HTTP facility is available.
  text::Bytes Fetch(const ComRequestSpec& spec, CancelToken* stop = nullptr) const;
  /// Fetch, with how the request ended, for a caller that tries again after some failures.
  ComFetchResult Perform(const ComRequestSpec& spec, CancelToken* stop = nullptr) const;

 private:
  ui::UiServices& m_ui;
};

}  // namespace marrowfin::net
