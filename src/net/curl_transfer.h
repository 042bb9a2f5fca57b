#pragma once
// Internal to src/net: one libcurl transfer driven on the calling thread under a hard deadline,
// an idle limit and a cancellation token, plus the process-wide cookie store.
//
// Each thread keeps one multi handle, whose connection cache outlives the request's easy handle,
// so that a worker talking to the same hosts keeps its connections alive. A nested request on the
// same thread (a user-interface callback run while a fetch waits) gets a private multi handle
// instead. Handles never cross threads.

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/cancel_token.h"
#include "net/transfer_status.h"
#include "text/text.h"

namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::net::internal {

/// The process-wide in-memory cookie store (a libcurl share object locked per data kind); null
/// when libcurl cannot create it.
CURLSH* CookieShare();

/// Lets the cookie store send its cookies with the handle's request and keep the response's.
void UseCookieStore(CURL* easy);

/// Makes every following Transfer fail to initialise, as on a system without an HTTP facility
/// (tests only; not for use while requests run).
void SimulateHttpUnavailableForTesting(bool unavailable);

struct TransferLimits {
  std::chrono::milliseconds total{0};    ///< whole transfer; 0 = none
  std::chrono::milliseconds connect{0};  ///< name resolution and connection; 0 = libcurl's
  std::chrono::milliseconds idle{0};     ///< longest time without a byte moving; 0 = none
};

/// How a run ended: the status the public functions report.
using TransferEnd = TransferStatus;

/// Decides from the numeric text of an address ("192.0.2.1", "2001:db8::1") whether a
/// connection to it may be used.
using AddressPolicy = std::function<bool(std::string_view ip)>;

/// kThreadHandles: the thread's multi handle and its open connections; kFreshHandles: new ones;
/// kCallerMulti: no multi handle, the caller adds the easy handle to one it drives itself (Run
/// may not be called then).
enum class HandleReuse { kThreadHandles, kFreshHandles, kCallerMulti };

struct MultiSlot;

/// A multi handle held for the calling thread while the object lives, taken as a Transfer takes
/// it: the thread's own (whose connections outlive the lease) unless a request of this thread
/// holds it already, else a private one.
class MultiLease {
 public:
  MultiLease();
  ~MultiLease();
  MultiLease(const MultiLease&) = delete;
  MultiLease& operator=(const MultiLease&) = delete;

  /// Null when no multi handle could be made.
  CURLM* Multi() const;

 private:
  MultiSlot* m_slot = nullptr;
  bool m_ownsSlot = false;
};

/// One request: an easy handle set up with the options every request of the system shares
/// (http/https only, redirects followed, HTTP/1.1, no proxy from the environment, connect_to).
class Transfer {
 public:
  explicit Transfer(HandleReuse reuse = HandleReuse::kThreadHandles);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// False when no handle could be created; nothing else may be called then.
  bool Ok() const { return m_easy != nullptr; }
  CURL* Easy() const { return m_easy; }

  /// Sends exactly these header lines (each without its "\r\n"); the list lives with the transfer.
  void SetHeaderLines(const std::vector<std::string>& lines);

  /// True when every connection goes to the configured connect_to address.
  bool UsesConnectTo() const { return m_connectTo != nullptr; }
  /// Uses no connection to an address that allowed rejects: such a socket is never opened, and a
  /// kept-alive connection is checked again before each request goes out on it (redirects
  /// included). The run then ends kRefusedAddress.
  void RefuseAddresses(AddressPolicy allowed);

  /// Runs the request to its end, the deadline, the idle limit, the token's cancellation, a body
  /// larger than kMaxBodyBytes or a refused address; with pump, pending user-interface events are
  /// processed about every 50 ms meanwhile.
  TransferEnd Run(const TransferLimits& limits, CancelToken* stop, ui::UiServices* pump = nullptr);

  /// The libcurl result of a run that ended kCompleted or kFailed.
  CURLcode Code() const { return m_code; }
  /// How a transfer that finished with libcurl's result code ended, as Run reports it:
  /// kCompleted, kTooLarge, kRefusedAddress, kUnreachable or kFailed (for a caller that drives the
  /// transfer on a multi handle of its own).
  TransferEnd EndOf(CURLcode code) const;
  // True for a result that means the host sent nothing back (EndOf's kUnreachable).
  bool NothingCameBack(CURLcode code) const;
  /// Writes the body into file as it arrives (from the file's start; a redirect's body is cut
  /// away again) instead of keeping it in memory: Body() then holds only its first kBodyHeadBytes
  /// bytes. A write that fails ends the transfer kNotWritten (BodyWriteError says why).
  void SendBodyTo(std::FILE* file) { m_bodyFile = file; }
  /// The response body received so far (of the last response when redirects were followed); of a
  /// body sent to a file, its first bytes.
  text::Bytes& Body() { return m_body; }
  /// The errno of the write into the body's file that failed; 0 when none did.
  int BodyWriteError() const { return m_bodyWriteError; }
  /// The size of the body received so far, wherever it went.
  std::size_t BodySize() const { return m_bodySize; }
  /// The status line and header lines of the last response, each ending "\r\n", and the blank
  /// line when the block was complete.
  const std::string& HeaderBlock() const { return m_headerBlock; }
  /// True when the last response's header block ended with its blank line.
  bool HeaderBlockComplete() const { return m_headerBlockComplete; }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int OnPrerequest(void* self, char* primaryIp, char* localIp, int primaryPort,
                          int localPort);

  MultiSlot* m_slot = nullptr;
  bool m_ownsSlot = false;
  CURL* m_easy = nullptr;
  curl_slist* m_headers = nullptr;
  curl_slist* m_connectTo = nullptr;
  CURLcode m_code = CURLE_OK;
  text::Bytes m_body;
  std::size_t m_bodySize = 0;
  std::FILE* m_bodyFile = nullptr;  // not owned; null: the body stays in m_body
  int m_bodyWriteError = 0;         // errno of the body file's failed write
  std::string m_headerBlock;
  bool m_headerBlockComplete = false;
  curl_off_t m_uploaded = 0;
  std::chrono::steady_clock::time_point m_lastActivity;
  AddressPolicy m_addressAllowed;  // empty: every address may be used
  bool m_bodyTooLarge = false;
  bool m_addressRefused = false;
};

/// Appends the cookies of the Set-Cookie lines of a header block to cookieText: for each line
/// containing "Set-Cookie" whose text between the first "=" and the next ";" is not empty, "; "
/// (unless cookieText is empty) and the trimmed text between "Set-Cookie:" and that ";". Nothing
/// happens unless the block contains presenceMarker.
void AppendResponseCookies(std::string_view headerBlock, std::string_view presenceMarker,
                           text::Text& cookieText);

/// The header text split into its non-empty "\r\n"-terminated lines.
std::vector<std::string> HeaderLines(std::string_view headerText);

}  // namespace marrowfin::net::internal

namespace marrowfin::net::internal {

/// DownloadBytes with a choice of handle reuse.
TransferResult DownloadBytesWith(HandleReuse reuse, std::string_view address, CancelToken* stop);

/// DownloadBytes with the given address policy in place of IsPublicAddress (applied, as there, only
/// when connect_to is empty).
TransferResult DownloadWithPolicy(std::string_view address, CancelToken* stop,
                                  const AddressPolicy& allowed);

/// Sets up transfer as the download of address, the same for every picture download whichever
/// way it is driven: the address guard (when connect_to is empty), the address and the time
/// limit; false when address must not be downloaded (the result is then empty bytes).
bool SetUpDownload(Transfer& transfer, std::string_view address, const AddressPolicy& allowed);
/// SetUpDownload with the guard that refuses every address that is not public.
bool SetUpDownload(Transfer& transfer, std::string_view address);

/// Wakes a wait of a multi handle (curl_multi_poll) when the token it waits on is cancelled.
class MultiWaker final : public CancelToken::Waiter {
 public:
  explicit MultiWaker(CURLM* multi) : m_multi(multi) {}
  void Wake() override { curl_multi_wakeup(m_multi); }

 private:
  CURLM* m_multi;
};

}  // namespace marrowfin::net::internal
