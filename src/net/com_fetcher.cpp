/*
 * Builds one libcurl request from a ComRequestSpec on a fresh Transfer, covering proxy, method, a
 * fixed header set and per-phase time-outs. It then runs the request and returns the body,
 * optionally adding the response's cookies to the caller's text.
 */
#include "net/com_fetcher.h"

#include <string>

#include "net/curl_transfer.h"
#include "net/page_fetcher.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::net {
namespace {

constexpr std::int32_t kDefaultPhaseSeconds = 15;

}  // namespace

text::Bytes ComFetcher::Fetch(const ComRequestSpec& spec, CancelToken* stop) const {
  return Perform(spec, stop).body;
}

ComFetchResult ComFetcher::Perform(const ComRequestSpec& spec, CancelToken* stop) const {
  internal::Transfer transfer;
  if (!transfer.Ok()) {
    m_ui.ShowMessage(GBK("系统不支持本操作"), GBK("信息："), ui::MessageIcon::kExclamation);
    // No transfer could be set up, so the result is marked unavailable, which tells callers that
    // trying again cannot help.
    return {{}, TransferStatus::kFailed, true};
  }
  CURL* easy = transfer.Easy();

  const text::Text method = spec.method.empty() ? text::Text("GET") : spec.method;
  const text::Text upperMethod = text::ToUpper(method);
  curl_easy_setopt(easy, CURLOPT_URL, spec.url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  if (!spec.proxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, spec.proxy.c_str());
    if (!spec.proxyUser.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, spec.proxyUser.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, spec.proxyPassword.c_str());
    }
  }

  // The method goes out exactly as given; libcurl only needs to know how to treat the body.
  std::string_view libcurlMethod;
  // Example: method "get" with no body takes the HTTPGET branch, but because "get" differs from
  // "GET" it still goes out through CUSTOMREQUEST as "get"; "PUT" with a body is posted like POST
  // data under the name PUT.
  if (upperMethod == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    libcurlMethod = "HEAD";
  } else if (spec.postData.empty() && upperMethod != "POST") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    libcurlMethod = "GET";
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(spec.postData.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, spec.postData.data());
    libcurlMethod = "POST";
  }
  if (method != libcurlMethod) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());

  const text::Text& referer = spec.referer.empty() ? spec.url : spec.referer;
  std::vector<std::string> lines = {
      "Referrer: " + referer,
      std::string("Accept: ") + PageFetcher::kAcceptTypes,
      "Accept-Language: zh-cn",
      "Content-Type: application/x-www-form-urlencoded",
  };
  if (!spec.cookies.empty()) lines.push_back("Cookie: " + spec.cookies);
  // An "Expect:" line with no value stops libcurl from adding its own Expect header to posted
  // bodies.
  lines.push_back("Expect:");
  transfer.SetHeaderLines(lines);

  // Example: timeoutSeconds 0 gives 15 s for connecting and 15 s for each silence; totalTimeout is
  // separate, and 0 there sets no overall limit.
  const std::int32_t seconds = spec.timeoutSeconds > 0 ? spec.timeoutSeconds : kDefaultPhaseSeconds;
  internal::TransferLimits limits;
  limits.connect = std::chrono::seconds(seconds);
  limits.idle = std::chrono::seconds(seconds);
  limits.total = spec.totalTimeout;
  const internal::TransferEnd end = transfer.Run(limits, stop);
  // Every other end returns empty bytes, with that end as the status.
  if (end != internal::TransferEnd::kCompleted) return {{}, end, false};

  if (spec.returnedCookies != nullptr) {
    // The response's header lines without its status line, as the request object lists them.
    std::string_view headers = transfer.HeaderBlock();
    const size_t statusEnd = headers.find("\r\n");
    // Without a CRLF the whole block counts as the status line, and no cookie lines are left to
    // scan.
    headers.remove_prefix(statusEnd == std::string_view::npos ? headers.size() : statusEnd + 2);
    internal::AppendResponseCookies(headers, "Set-Cookie", *spec.returnedCookies);
  }
  return {std::move(transfer.Body()), TransferStatus::kCompleted, false};
}

}  // namespace marrowfin::net
