#pragma once
// The system's main HTTP facility: one request, the response body as bytes with how the transfer
// ended, under a hard time-out that also ends at the stop of the run the request belongs to.
//
// Any thread may call Fetch, several at the same time; the request runs on the calling thread.
// Requests share nothing but the process-wide cookie store, which is in memory and safe from every
// thread. The two output pointers of a spec must stay valid until Fetch returns.

#include <cstdint>

#include "net/cancel_token.h"
#include "net/transfer_status.h"
#include "text/text.h"

namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::net {

/// The argument record of one request; every field but url keeps its default in the callers.
struct HttpRequestSpec {
  /// Absolute address: "http://" (or "https://"), the host, optionally ":" and a port, path, query.
  text::Text url;
  /// "GET" or "POST" in any letter case; empty means GET; anything else sends nothing.
  text::Text method;
  /// Body of a POST.
  text::Text postData;
  /// Value of the Cookie header: name=value pairs joined by "; ".
  text::Text cookies;
  /// When not null, receives the cookies the response sets, joined by "; ".
  text::Text* returnedCookies = nullptr;
  /// HTTP proxy: host, ":" and port; blank means a direct connection.
  text::Text proxy;
  /// Whole seconds; 0 (or less) means 90.
  std::int32_t timeoutSeconds = 90;
  /// Let uiServices process pending events while the request runs.
  bool keepUiResponsive = false;
  /// Request header lines, each ending "\r\n", sent before the default ones.
  text::Text extraHeaders;
  /// User name and password handed to the server when it asks for them (when not blank).
  text::Text userName;
  text::Text password;
  /// When not null, receives the status line and header lines of the final response.
  text::Text* returnedHeaders = nullptr;
  /// Let the cookie store take part even when explicit cookies are sent, and keep the response's
  /// cookies in it.
  bool useCookieStore = false;
  /// The services whose events are processed when keepUiResponsive is set.
  ui::UiServices* uiServices = nullptr;
};

class PageFetcher {
 public:
  /// The agent text of every page request.
  static constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
  /// The default Accept value of page requests.
  static constexpr const char* kAcceptTypes =
      "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
      "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

  /// Performs the request and returns the body of the final response whatever its HTTP status,
  /// with kCompleted; a body cut off by the server is returned as far as it came. Otherwise empty
  /// bytes (outputs untouched) and the cause: kFailed when the request cannot be made or the
  /// method is refused, kTimedOut when the time-out passes, kCancelled when stop is cancelled,
  /// kTooLarge when the body is larger than kMaxBodyBytes (the request ends as it arrives).
  static TransferResult Fetch(const HttpRequestSpec& spec, CancelToken* stop = nullptr);
};

/// Forgets every cookie of the process-wide cookie store.
void ClearCookieStore();

}  // namespace marrowfin::net
