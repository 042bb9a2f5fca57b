/*
 * Runs single HTTP(S) requests through libcurl's multi interface on the calling thread. A Transfer
 * makes a fresh easy handle with fixed options and borrows a multi handle: the thread's own cached
 * one when it is free, otherwise a private one. Run then drives the handle with perform and poll
 * until it finishes, is cancelled or times out, while header, body and progress callbacks record
 * the last response and the time of the last activity. A process-wide share with one mutex per
 * lock kind holds cookies for handles passed to UseCookieStore, and an optional address policy
 * refuses sockets and requests to rejected addresses.
 */
#include "net/curl_transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "api/endpoints.h"
#include "ui/ui_services.h"

namespace marrowfin::net::internal {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// When set, the Transfer and MultiLease constructors leave their handles null, as if no HTTP
// facility existed.
std::atomic<bool> g_simulateUnavailable{false};

// The function-local static runs curl_global_init once, even with concurrent first callers; every
// later call returns that first result.
bool GlobalInit() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// The locks are indexed by curl_lock_data, one mutex for each kind of data libcurl may lock.
struct CookieStore {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

// Shared and exclusive access both take the same mutex.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* store) {
  static_cast<CookieStore*>(store)->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* store) {
  static_cast<CookieStore*>(store)->locks[data].unlock();
}

// Returns null only when global initialisation failed; when the share cannot be set up, the store
// keeps a null share, so CookieShare returns null and UseCookieStore does nothing.
CookieStore* MakeCookieStore() {
  if (!GlobalInit()) return nullptr;
  // Never freed: at process exit, requests of other threads may still use it while static
  // destructors run.
  auto* store = new CookieStore;
  store->share = curl_share_init();
  if (store->share == nullptr) return store;
  curl_share_setopt(store->share, CURLSHOPT_LOCKFUNC, LockShare);
  curl_share_setopt(store->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
  curl_share_setopt(store->share, CURLSHOPT_USERDATA, store);
  if (curl_share_setopt(store->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    curl_share_cleanup(store->share);
    store->share = nullptr;
  }
  return store;
}

}  // namespace

// busy marks a thread slot that is lent to a live Transfer or MultiLease.
struct MultiSlot {
  CURLM* multi = nullptr;
  bool busy = false;

  MultiSlot() = default;
  MultiSlot(const MultiSlot&) = delete;
  MultiSlot& operator=(const MultiSlot&) = delete;
  ~MultiSlot() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

namespace {

// The thread's own multi handle; its connection cache keeps connections open for the thread's
// next request.
MultiSlot& ThreadSlot() {
  thread_local MultiSlot slot;
  return slot;
}

// The slot a request of this thread gets, its multi handle made; null when none can be made
// (owned tells whether the caller must delete it).
MultiSlot* TakeSlot(HandleReuse reuse, bool& owned) {
  // Example: the first kThreadHandles request of a thread gets the thread slot; a second one made
  // while the first still holds it gets a new slot that it owns and deletes. The multi handle
  // stays null if curl_multi_init fails, and callers check for that.
  owned = reuse != HandleReuse::kThreadHandles || ThreadSlot().busy;
  MultiSlot* slot = owned ? new MultiSlot : &ThreadSlot();
  if (slot->multi == nullptr) slot->multi = curl_multi_init();
  return slot;
}

}  // namespace

CURLSH* CookieShare() {
  static CookieStore* store = MakeCookieStore();
  return store != nullptr ? store->share : nullptr;
}

void UseCookieStore(CURL* easy) {
  CURLSH* share = CookieShare();
  if (share == nullptr) return;
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  // The engine stays off without a cookie file; the empty name reads none.
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

void SimulateHttpUnavailableForTesting(bool unavailable) { g_simulateUnavailable = unavailable; }

// kCallerMulti takes no slot and leaves m_slot null; a failed multi or easy init returns early
// with m_easy still null.
Transfer::Transfer(HandleReuse reuse) {
  if (g_simulateUnavailable || !GlobalInit()) return;
  if (reuse != HandleReuse::kCallerMulti) {
    m_slot = TakeSlot(reuse, m_ownsSlot);
    if (m_slot->multi == nullptr) return;
  }
  // A fresh easy handle per request: the connections live in the multi handle's cache, and
  // curl_easy_reset would carry state over (an attached share) or lose memory (cookie files).
  m_easy = curl_easy_init();
  if (m_easy == nullptr) return;
  // The slot is marked busy only once an easy handle exists; the destructor clears the mark either
  // way.
  if (m_slot != nullptr) m_slot->busy = true;

  // Stops libcurl from using signals, which it needs when handles run on several threads.
  curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
  // Only http and https are allowed, on the first request and after every redirect.
  curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_easy, CURLOPT_DEFAULT_PROTOCOL, "http");
  curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, 30L);
  // Header names are matched case-sensitively (Set-Cookie); HTTP/2 would lower-case them.
  curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // An empty proxy keeps libcurl from taking one from the environment.
  curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
  curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
  // The xferinfo callback is only called with progress turned on.
  curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
  // Refuses an announced size at once; OnBody catches a body that comes without one.
  curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));

  const std::string& connectTo = api::Endpoints().connectTo;
  if (!connectTo.empty()) {
    // The empty host and port before the two colons make the entry apply to every host and port,
    // sending all connections to connectTo.
    m_connectTo = curl_slist_append(nullptr, ("::" + connectTo).c_str());
    curl_easy_setopt(m_easy, CURLOPT_CONNECT_TO, m_connectTo);
  }
}

// The easy handle goes first, because libcurl keeps pointers to the header and connect-to lists
// until it is cleaned up.
Transfer::~Transfer() {
  if (m_easy != nullptr) curl_easy_cleanup(m_easy);
  if (m_slot != nullptr) {
    m_slot->busy = false;
    if (m_ownsSlot) delete m_slot;
  }
  curl_slist_free_all(m_headers);
  curl_slist_free_all(m_connectTo);
}

// Stops at the first failed append and keeps the lines added so far; the old list is freed only
// after the new one is set.
void Transfer::SetHeaderLines(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) break;
    list = next;
  }
  curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, list);
  curl_slist_free_all(m_headers);
  m_headers = list;
}

// An empty policy installs no callbacks, so every address stays allowed.
void Transfer::RefuseAddresses(AddressPolicy allowed) {
  if (!allowed) return;
  m_addressAllowed = std::move(allowed);
  curl_easy_setopt(m_easy, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket);
  curl_easy_setopt(m_easy, CURLOPT_OPENSOCKETDATA, this);
  // A connection kept alive from an earlier request of the thread is not opened again; this
  // callback sees every request, on a new or a reused connection, after each redirect too.
  curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &Transfer::OnPrerequest);
  curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);
}

// The flags are checked before the code: a refused body or a failed file write both surface as a
// libcurl write error, and the flags tell which of them happened.
TransferEnd Transfer::EndOf(CURLcode code) const {
  if (code == CURLE_OK) return TransferEnd::kCompleted;
  // Our side failed, not the host: the bytes came and had nowhere to go.
  if (m_bodyWriteError != 0) return TransferEnd::kNotWritten;
  if (m_bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) return TransferEnd::kTooLarge;
  if (m_addressRefused) return TransferEnd::kRefusedAddress;
  // Counts as unreachable only when not a single header byte arrived.
  if (m_headerBlock.empty() && NothingCameBack(code)) return TransferEnd::kUnreachable;
  return TransferEnd::kFailed;
}

bool Transfer::NothingCameBack(CURLcode code) const {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    case CURLE_OPERATION_TIMEDOUT: {
      // The connect time-out, not a host that was reached and then went quiet.
      curl_off_t connected = 0;
      return curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
             connected == 0;
    }
    default:
      return false;
  }
}

// Clears all per-run results, so one Transfer can be run more than once; a connect limit of 0
// leaves libcurl's own default in place. Run needs the multi handle of the slot taken at
// construction.
TransferEnd Transfer::Run(const TransferLimits& limits, CancelToken* stop, ui::UiServices* pump) {
  if (limits.connect.count() > 0) {
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  }
  m_body.clear();
  m_bodySize = 0;
  m_headerBlock.clear();
  m_headerBlockComplete = false;
  m_uploaded = 0;
  m_code = CURLE_OK;
  m_bodyTooLarge = false;
  m_addressRefused = false;

  CURLM* multi = m_slot->multi;
  MultiWaker waker(multi);
  CancelRegistration registration(stop, &waker);
  if (registration.Cancelled()) return TransferEnd::kCancelled;
  if (curl_multi_add_handle(multi, m_easy) != CURLM_OK) {
    m_code = CURLE_FAILED_INIT;
    return TransferEnd::kFailed;
  }

  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + limits.total;
  m_lastActivity = start;
  // With a user-interface pump the loop waits at most 50 ms, so events keep being processed;
  // without one it waits at most 1 s.
  const milliseconds longestWait = pump != nullptr ? milliseconds(50) : milliseconds(1000);
  TransferEnd end = TransferEnd::kFailed;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      m_code = CURLE_FAILED_INIT;
      end = TransferEnd::kFailed;
      break;
    }
    bool finished = false;
    int queued = 0;
    // All queued messages are drained, but only this handle's DONE message ends the loop.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
        m_code = message->data.result;
        finished = true;
      }
    }
    if (finished) {
      end = EndOf(m_code);
      break;
    }
    // Cancellation is checked after completion, so a transfer that has already finished keeps its
    // own result.
    if (registration.Cancelled()) {
      end = TransferEnd::kCancelled;
      break;
    }
    const Clock::time_point now = Clock::now();
    Clock::duration wait = longestWait;
    // Example: total 30 s, idle 15 s, last activity 14.2 s ago: wait becomes min(1000 ms, time
    // left, 800 ms) = 800 ms.
    if (limits.total.count() > 0) {
      if (now >= deadline) {
        end = TransferEnd::kTimedOut;
        break;
      }
      wait = std::min(wait, deadline - now);
    }
    if (limits.idle.count() > 0) {
      const Clock::time_point idleEnd = m_lastActivity + limits.idle;
      if (now >= idleEnd) {
        end = TransferEnd::kTimedOut;
        break;
      }
      wait = std::min(wait, idleEnd - now);
    }
    // Rounding up and a floor of 1 ms keep a wait under a millisecond from polling with 0, which
    // would spin.
    const auto waitMs = std::chrono::ceil<milliseconds>(wait).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<decltype(waitMs)>(waitMs, 1)),
                    nullptr);
    if (pump != nullptr) pump->ProcessPendingEvents();
  }
  // The handle leaves the multi on every exit after it was added, so the easy handle can be
  // cleaned up and the multi reused.
  curl_multi_remove_handle(multi, m_easy);
  return end;
}

// If curl_multi_init fails, the slot is still taken but Multi() returns null.
MultiLease::MultiLease() {
  if (g_simulateUnavailable || !GlobalInit()) return;
  m_slot = TakeSlot(HandleReuse::kThreadHandles, m_ownsSlot);
  m_slot->busy = true;
}

MultiLease::~MultiLease() {
  if (m_slot == nullptr) return;
  m_slot->busy = false;
  if (m_ownsSlot) delete m_slot;
}

CURLM* MultiLease::Multi() const { return m_slot != nullptr ? m_slot->multi : nullptr; }

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::string_view line(data, size * count);
  // Each response begins with its status line, so the lines of an earlier response are thrown
  // away.
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx): only the last one counts.
    transfer->m_headerBlock.clear();
    transfer->m_headerBlockComplete = false;
    transfer->m_body.clear();
    transfer->m_bodySize = 0;
    // An earlier response's body (a redirect's) is cut away from the file.
    if (transfer->m_bodyFile != nullptr && std::ftell(transfer->m_bodyFile) != 0) {
      std::rewind(transfer->m_bodyFile);
      if (::ftruncate(::fileno(transfer->m_bodyFile), 0) != 0) {
        transfer->m_bodyWriteError = errno;
        return 0;
      }
    }
  }
  transfer->m_headerBlock.append(line);
  // A blank line ends the header block.
  if (line == "\r\n" || line == "\n") transfer->m_headerBlockComplete = true;
  transfer->m_lastActivity = Clock::now();
  return line.size();
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const size_t length = size * count;
  // m_bodySize never exceeds kMaxBodyBytes, so the subtraction cannot wrap. Example: max 10, size
  // 8, length 3: 3 > 2, so the body is refused.
  if (length > kMaxBodyBytes - transfer->m_bodySize) {
    // A count other than length ends the transfer with a write error.
    transfer->m_bodyTooLarge = true;
    transfer->m_body.clear();
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t kept = length;
  if (transfer->m_bodyFile != nullptr) {
    if (std::fwrite(data, 1, length, transfer->m_bodyFile) != length) {
      transfer->m_bodyWriteError = errno != 0 ? errno : EIO;
      return 0;
    }
    // With a file, memory keeps only the first kBodyHeadBytes. Example: head 4, 3 bytes kept, 5
    // arriving: kept = min(5, 4 - 3) = 1.
    kept = std::min(length, kBodyHeadBytes - std::min(kBodyHeadBytes, transfer->m_body.size()));
  }
  transfer->m_body.insert(transfer->m_body.end(), bytes, bytes + kept);
  // Counts every byte received, including those that went only to the file.
  transfer->m_bodySize += length;
  transfer->m_lastActivity = Clock::now();
  return length;
}

// Only upload progress marks activity here; received bytes are marked by OnHeader and OnBody.
int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* transfer = static_cast<Transfer*>(self);
  if (ulnow != transfer->m_uploaded) {
    transfer->m_uploaded = ulnow;
    transfer->m_lastActivity = Clock::now();
  }
  return 0;
}

// The address is turned into text so the policy judges the same form as the primary IP in
// OnPrerequest; families other than IPv4 and IPv6 are refused. SOCK_CLOEXEC keeps the socket out
// of child processes.
curl_socket_t Transfer::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(self);
  char ip[INET6_ADDRSTRLEN] = {};
  const void* numeric = nullptr;
  if (address->family == AF_INET) {
    numeric = &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
  } else if (address->family == AF_INET6) {
    numeric = &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr;
  }
  if (numeric == nullptr || ::inet_ntop(address->family, numeric, ip, sizeof ip) == nullptr ||
      !transfer->m_addressAllowed(ip)) {
    transfer->m_addressRefused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// A request without a primary IP is refused as well.
int Transfer::OnPrerequest(void* self, char* primaryIp, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(self);
  if (primaryIp != nullptr && transfer->m_addressAllowed(primaryIp)) return CURL_PREREQFUNC_OK;
  transfer->m_addressRefused = true;
  return CURL_PREREQFUNC_ABORT;
}

// Does nothing unless presenceMarker occurs in the block. Otherwise each Set-Cookie line with a
// non-empty slice between "=" and ";" adds its trimmed text between "Set-Cookie:" and ";", with ";
// " in front when cookieText already holds something.
void AppendResponseCookies(std::string_view headerBlock, std::string_view presenceMarker,
                           text::Text& cookieText) {
  if (text::Find(headerBlock, presenceMarker) < 1) return;
  for (const text::Text& line : text::Split(headerBlock, "\r\n")) {
    if (text::Find(line, "Set-Cookie") < 1) continue;
    if (text::SliceBetween(line, "=", ";").empty()) continue;
    if (!cookieText.empty()) cookieText += "; ";
    cookieText += text::Trim(text::SliceBetween(line, "Set-Cookie:", ";"));
  }
}

// Empty pieces are dropped, such as the one after a trailing CRLF.
std::vector<std::string> HeaderLines(std::string_view headerText) {
  std::vector<std::string> lines;
  for (text::Text& line : text::Split(headerText, "\r\n")) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace marrowfin::net::internal
