/*
 * Turns an HttpRequestSpec into one libcurl transfer on the calling thread and runs it under a
 * total time limit. Fetch accepts only GET and POST, appends default headers the caller left out,
 * blanks the headers libcurl would add itself, and picks explicit cookies, the shared cookie store
 * or both. Partial pages count as success once their header block is complete, and the response's
 * headers and cookies are copied out through the spec's pointers. ClearCookieStore empties the
 * process-wide cookie store through a throwaway handle.
 */
#include "net/page_fetcher.h"

#include <string>

#include "net/curl_transfer.h"

namespace marrowfin::net {
namespace {

constexpr std::int32_t kDefaultTimeoutSeconds = 90;

// Appends "name" + value + "\r\n" unless the text already holds the field name, colon and space.
void AppendDefault(text::Text& headerText, std::string_view field, std::string_view line) {
  // A Find result below 1 means the field is absent, so a caller's own line wins: extraHeaders
  // holding "Referer: x\r\n" keeps that referer and gets no default one.
  if (text::Find(headerText, field, 1, true) < 1) headerText += line;
}

}  // namespace

TransferResult PageFetcher::Fetch(const HttpRequestSpec& spec, CancelToken* stop) {
  const text::Text method = text::ToUpper(spec.method);
  const bool isPost = method == "POST";
  // An empty method means GET; any other, such as "PUT", returns a default result without creating
  // a transfer.
  if (!method.empty() && method != "GET" && !isPost) return {};

  internal::Transfer transfer;
  if (!transfer.Ok()) return {};
  CURL* easy = transfer.Easy();

  const std::string url = spec.url;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);

  text::Text headerText = spec.extraHeaders;
  AppendDefault(headerText, "Accept: ", std::string("Accept: ") + kAcceptTypes + "\r\n");
  AppendDefault(headerText, "Referer: ", "Referer: " + spec.url + "\r\n");
  AppendDefault(headerText, "Accept-Language: ", "Accept-Language: zh-cn\r\n");
  if (isPost) {
    if (!spec.postData.empty()) {
      AppendDefault(headerText,
                    "Content-Type: ", "Content-Type: application/x-www-form-urlencoded\r\n");
      headerText += "Content-Length: " + std::to_string(spec.postData.size()) + "\r\n";
    }
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(spec.postData.size()));
    // libcurl reads the body straight from spec.postData without copying it, so spec must stay
    // alive until Run returns.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, spec.postData.data());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  std::vector<std::string> lines = internal::HeaderLines(headerText);
  // Entries without a value only keep libcurl from adding headers of its own.
  lines.push_back("Expect:");
  // A POST whose caller sent no Content-Type, as when postData is empty, gets an empty entry so
  // that libcurl adds no form type of its own.
  if (isPost && text::Find(headerText, "Content-Type: ", 1, true) < 1) {
    lines.push_back("Content-Type:");
  }
  if (isPost && text::Find(headerText, "Content-Length: ", 1, true) < 1) {
    lines.push_back("Content-Length:");
  }
  transfer.SetHeaderLines(lines);

  // Cookies of only spaces count as none, so the cookie store is used instead.
  const bool explicitCookies = !text::Trim(spec.cookies).empty();
  if (explicitCookies) curl_easy_setopt(easy, CURLOPT_COOKIE, spec.cookies.c_str());
  if (!explicitCookies || spec.useCookieStore) {
    internal::UseCookieStore(easy);
  }

  if (!text::IsBlank(spec.proxy)) curl_easy_setopt(easy, CURLOPT_PROXY, spec.proxy.c_str());
  if (!text::IsBlank(spec.userName) || !text::IsBlank(spec.password)) {
    // A blank name or password is sent as an empty string, so a password alone still
    // authenticates.
    const text::Text userName = text::IsBlank(spec.userName) ? text::Text() : spec.userName;
    const text::Text password = text::IsBlank(spec.password) ? text::Text() : spec.password;
    curl_easy_setopt(easy, CURLOPT_USERNAME, userName.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    // Two schemes make libcurl wait for the server's challenge instead of sending them up front.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }

  // A timeout of zero or below falls back to 90 seconds.
  const std::int32_t seconds =
      spec.timeoutSeconds > 0 ? spec.timeoutSeconds : kDefaultTimeoutSeconds;
  internal::TransferLimits limits;
  limits.total = std::chrono::seconds(seconds);
  ui::UiServices* pump = spec.keepUiResponsive ? spec.uiServices : nullptr;
  const internal::TransferEnd end = transfer.Run(limits, stop, pump);

  // A body that breaks off after the response head counts: what arrived is the page.
  const bool completed =
      end == internal::TransferEnd::kCompleted ||
      (end == internal::TransferEnd::kFailed && transfer.HeaderBlockComplete() &&
       (transfer.Code() == CURLE_PARTIAL_FILE || transfer.Code() == CURLE_RECV_ERROR));
  // On failure the body is empty, and returnedHeaders and returnedCookies are left unchanged.
  if (!completed) return {{}, end};

  if (spec.returnedHeaders != nullptr) *spec.returnedHeaders = transfer.HeaderBlock();
  if (spec.returnedCookies != nullptr) {
    text::Text cookieText;
    internal::AppendResponseCookies(transfer.HeaderBlock(), "Set-Cookie:", cookieText);
    *spec.returnedCookies = std::move(cookieText);
  }
  return {std::move(transfer.Body()), TransferStatus::kCompleted};
}

void ClearCookieStore() {
  internal::Transfer transfer;
  CURLSH* share = internal::CookieShare();
  if (!transfer.Ok() || share == nullptr) return;
  // The cookie list command acts on the store only once this handle is attached to it.
  internal::UseCookieStore(transfer.Easy());
  curl_easy_setopt(transfer.Easy(), CURLOPT_COOKIELIST, "ALL");
}

}  // namespace marrowfin::net
