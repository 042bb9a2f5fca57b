#include "market/market_server.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "api/endpoints.h"
#include "api/offer_request.h"
#include "market/catalog_internal.h"
#include "market/link_budget.h"
#include "market/serving_threads.h"

namespace marrowfin::market {
namespace {

constexpr std::string_view kOfferGetPrefix = "/openapi/param2/1/cn.alibaba.open/offer.get/";

// Requests a kept-alive connection serves before the library closes it. The library's own limit
// (5) made clients open a new connection every few pictures; this one is never reached.
constexpr std::size_t kKeepAliveRequests = 1000000;
// Pending connections the listening socket holds; the kernel caps it at net.core.somaxconn.
constexpr int kListenBacklog = 4096;
// Bodies go over a limited link in chunks of this size, each booked on the link before it is
// written; it is also the burst the link allows, so an idle link sends one chunk at once. Small
// enough that connections share the link finely, large enough that a 100 KB picture is a few
// bookings.
constexpr std::size_t kLinkChunkBytes = 16 * 1024;

constexpr std::array<const char*, kPictureRoleCount> kRoleNames = {"main", "description",
                                                                   "background", "sku"};

struct Answer {
  int status = 200;
  std::string contentType;
  std::string body;
  bool picture = false;
  /// The catalog picture asked for, when there is one (missing ones included).
  const Picture* source = nullptr;
};

// cpp-httplib as packaged listens with the backlog fixed when the library was built (5): a burst
// of connections overflows it, and each SYN the kernel drops costs the client a one-second
// retransmission. Linux lets listen() on a listening socket set a new backlog.
class MarketHttpServer final : public httplib::Server {
 public:
  /// Gives the bound listening socket a backlog of backlog; false when there is no bound socket
  /// or the system refuses.
  bool WidenBacklog(int backlog) {
    const socket_t sock = svr_sock_;
    return sock != INVALID_SOCKET && ::listen(sock, backlog) == 0;
  }
};

// The socket of this process whose own port is localPort and whose peer's is peerPort, or -1.
// The HTTP library never shows a handler its connection's socket, but the request names both
// ports, and on 127.0.0.1 the pair names one connection.
int FindConnectionSocket(int localPort, int peerPort) {
  auto portOf = [](const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
      return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port));
    }
    if (address.ss_family == AF_INET6) {
      return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port));
    }
    return -1;
  };
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(folder)) {
    int fd = -1;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    if (std::from_chars(entry->d_name, end, fd).ptr != end) continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
        portOf(local) == localPort &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
        portOf(peer) == peerPort) {
      found = fd;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

// Ends the connection request came on without a byte of answer: the client sees its connection
// end where the answer should start. The library, writing its answer afterwards, finds the
// connection shut and closes it. false when the connection's socket cannot be found.
bool HangUp(const httplib::Request& request) {
  const int fd = FindConnectionSocket(request.local_port, request.remote_port);
  return fd >= 0 && ::shutdown(fd, SHUT_RDWR) == 0;
}

Answer NotFound(bool picture = false) { return {404, "text/plain", "", picture}; }

Answer Page(std::string gbk) { return {200, "text/html; charset=GBK", std::move(gbk), false}; }

Answer Xml(int status, std::string body, std::string_view encoding = "UTF-8") {
  return {status, "text/xml; charset=" + std::string(encoding), std::move(body), false};
}

// The query's parameters as sent: split at "&", name before the first "=", nothing decoded. A
// bare name ("_aop_responseFormat") has an empty value.
std::vector<std::pair<std::string, std::string>> RawParams(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> params;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      params.emplace_back(std::string(piece.substr(0, eq)),
                          eq == std::string_view::npos ? "" : std::string(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

const std::string* FindParam(const std::vector<std::pair<std::string, std::string>>& params,
                             std::string_view name) {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The page number of a listing request: the last "pageNum=" of the target, wherever it stands
// (a typed address without "?" gets "&pageNum=" appended to its path); 1 when there is none.
int PageNumber(std::string_view target) {
  const std::size_t at = target.rfind("pageNum=");
  if (at == std::string_view::npos) return 1;
  int page = 0;
  for (std::size_t i = at + 8; i < target.size() && target[i] >= '0' && target[i] <= '9'; ++i) {
    page = std::min(page * 10 + (target[i] - '0'), 1000000);
  }
  return page;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += byte;
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += byte;
    }
  }
  return out + "\"";
}

bool MatchesHangPath(const std::vector<std::string>& hangPaths, std::string_view path) {
  for (const std::string& hang : hangPaths) {
    if (!hang.empty() && hang.back() == '*') {
      if (path.substr(0, hang.size() - 1) == std::string_view(hang).substr(0, hang.size() - 1)) {
        return true;
      }
    } else if (path == hang) {
      return true;
    }
  }
  return false;
}

}  // namespace

struct MarketServer::Impl {
  explicit Impl(MarketOptions opts)
      : options(std::move(opts)),
        catalog(options.catalog),
        faults(options.faults),
        rng(options.catalog.seed ^ 0x5EEDFA17ULL) {
    if (options.linkMbps > 0) {
      link =
          std::make_unique<LinkBudget>(MegabitsToBytesPerSecond(options.linkMbps), kLinkChunkBytes);
    }
  }

  void Handle(const httplib::Request& request, httplib::Response& response);
  Answer Route(std::string_view host, const httplib::Request& request);
  Answer OpenApi(std::string_view appkey, std::string_view query) const;
  Answer ShopListing(const Shop& shop, std::string_view path, const httplib::Request& request);
  /// Waits up to ms (forever when ms < 0) or until Stop; true when stopping.
  bool WaitForStop(int ms);
  /// Waits until deadline or until Stop; true when stopping.
  bool WaitForStopUntil(std::chrono::steady_clock::time_point deadline);
  std::string StatsJson() const;
  std::string CatalogJson() const;
  /// Whether an outage is under way at now; the caller holds mutex.
  bool InOutage(std::chrono::steady_clock::time_point now) const {
    return outageFrom <= now && now < outageUntil;
  }

  const MarketOptions options;
  const Catalog catalog;
  const api::EndpointConfig hosts;
  /// The link every body shares; none when the options set no limit.
  std::unique_ptr<LinkBudget> link;

  MarketHttpServer server;
  std::thread listener;
  int port = 0;

  mutable std::mutex mutex;  // guards faults, rng, the outage and every counter below
  FaultOptions faults;
  std::mt19937_64 rng;
  // The outage, from outageFrom (included) to outageUntil; none when they are equal.
  std::chrono::steady_clock::time_point outageFrom;
  std::chrono::steady_clock::time_point outageUntil;
  long long totalRequests = 0;
  FaultCounts faultCounts;
  std::map<std::string, int, std::less<>> pathCounts;
  std::map<std::string, int, std::less<>> targetCounts;
  std::map<std::string, int, std::less<>> pictureCounts;  // by the picture's url
  std::array<long long, kPictureRoleCount> roleCounts{};
  std::array<long long, kPictureRoleCount> roleAddresses{};  // distinct urls of pictureCounts
  BodyBytes bodyBytes;
  std::atomic<long long> connections{0};  // counted by the serving threads, without the mutex

  std::mutex stopMutex;  // guards stopping; waits of hanging, slow and dripping answers use it
  std::condition_variable stopChanged;
  bool stopping = false;
};

bool MarketServer::Impl::WaitForStop(int ms) {
  std::unique_lock lock(stopMutex);
  if (ms < 0) {
    stopChanged.wait(lock, [this] { return stopping; });
    return true;
  }
  return stopChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

bool MarketServer::Impl::WaitForStopUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(stopMutex);
  return stopChanged.wait_until(lock, deadline, [this] { return stopping; });
}

Answer MarketServer::Impl::OpenApi(std::string_view appkey, std::string_view query) const {
  const auto params = RawParams(query);
  const std::string* secret = catalog.GatewaySecret(appkey);
  if (!secret) {
    return Xml(
        400, Catalog::ErrorAnswer("isv.invalid-appkey", "Invalid appkey: " + std::string(appkey)));
  }
  const std::string* fields = FindParam(params, "returnFields");
  if (!fields || *fields != api::kOfferReturnFields) {
    return Xml(400, Catalog::ErrorAnswer("isv.invalid-parameter", "Invalid returnFields"));
  }
  const std::string* offerIdParam = FindParam(params, "offerId");
  const std::string offerId = offerIdParam ? *offerIdParam : std::string();
  std::string expected = api::SignRequest(*secret, api::OfferSigningText(appkey, offerId));
  for (char& c : expected) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::string* signature = FindParam(params, "_aop_signature");
  if (!signature || expected.empty() || *signature != expected) {
    return Xml(400, Catalog::ErrorAnswer("gw.SignatureInvalid", "Request signature invalid"));
  }
  const Offer* offer = catalog.FindOffer(offerId);
  if (!offer) return Xml(200, Catalog::NoOfferAnswer());
  return Xml(200, catalog.OfferAnswer(*offer), offer->answerEncoding);
}

Answer MarketServer::Impl::ShopListing(const Shop& shop, std::string_view path,
                                       const httplib::Request& request) {
  const int page = PageNumber(request.target);
  auto serve = [&](ListingKind kind, std::string_view key) {
    if (const Listing* listing = catalog.FindListing(kind, shop.host, key)) {
      return Page(catalog.ListingPage(*listing, page));
    }
    // An unknown category or search: a listing page that finds nothing.
    Listing empty{kind, shop.index, shop.host, std::string(key), shop.layout, "", {}, 0};
    return Page(catalog.ListingPage(empty, page));
  };
  // A typed address without "?" gets "&pageNum=" glued to its path.
  path = path.substr(0, path.find('&'));
  if (path == "/" || path == "/index.htm") return Page(catalog.ShopHomePage(shop));
  if (path == "/page/offerlist.htm") return serve(ListingKind::kShop, "");
  if (path == "/search.htm") {
    if (request.has_param("scid")) {
      return serve(ListingKind::kScid, request.get_param_value("scid"));
    }
    if (request.has_param("catId")) {
      return serve(ListingKind::kCatId, request.get_param_value("catId"));
    }
    return serve(ListingKind::kScid, "");
  }
  auto between = [path](std::string_view prefix, std::string_view suffix) -> std::string_view {
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
        path.substr(path.size() - suffix.size()) != suffix) {
      return {};
    }
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  };
  if (auto scid = between("/page/offerlist_", ".htm"); !scid.empty()) {
    return serve(ListingKind::kOfferlistPath, scid);
  }
  if (auto catId = between("/category-", ".htm"); !catId.empty()) {
    return serve(ListingKind::kCategoryPath, catId);
  }
  return NotFound();
}

Answer MarketServer::Impl::Route(std::string_view host, const httplib::Request& request) {
  const std::string& path = request.path;  // percent-decoded
  const std::size_t queryAt = request.target.find('?');
  const std::string_view query = queryAt == std::string::npos
                                     ? std::string_view()
                                     : std::string_view(request.target).substr(queryAt + 1);

  const bool offerGet = path.size() > kOfferGetPrefix.size() &&
                        path.compare(0, kOfferGetPrefix.size(), kOfferGetPrefix) == 0 &&
                        path.find('/', kOfferGetPrefix.size()) == std::string::npos;
  if (host == "127.0.0.1" || host == "localhost") {
    if (path == "/logo.xml") return Xml(200, catalog.CredentialDocument());
    // The gateway's API under this address too: a client that connects to every host itself
    // (no connect_to) reaches the gateway by naming this server as its host.
    if (offerGet) return OpenApi(std::string_view(path).substr(kOfferGetPrefix.size()), query);
    return NotFound();
  }
  if (host == hosts.gatewayHost) {
    if (offerGet) return OpenApi(std::string_view(path).substr(kOfferGetPrefix.size()), query);
    return NotFound();
  }
  if (host == hosts.detailHost1688) {
    const std::string_view prefix = "/offer/";
    const std::string_view suffix = ".html";
    if (path.size() > prefix.size() + suffix.size() &&
        path.compare(0, prefix.size(), prefix) == 0 &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return Page(catalog.ItemPage(std::string_view(path).substr(
          prefix.size(), path.size() - prefix.size() - suffix.size())));
    }
    return NotFound();
  }
  if (host == hosts.taobaoItemHost) {
    if (path == "/item.htm") return Page(catalog.TaobaoItemPage(request.get_param_value("id")));
    return NotFound();
  }
  if (host == kSearchHost) {
    if (path != "/selloffer/offer_search.htm") return NotFound();
    const std::string keyword = request.get_param_value("keywords");
    if (const Listing* listing = catalog.FindListing(ListingKind::kKeywords, host, keyword)) {
      return Page(catalog.ListingPage(*listing, PageNumber(request.target)));
    }
    Listing empty{
        ListingKind::kKeywords, -1, std::string(host), keyword, PageLayout::kOrdinary, "", {}, 0};
    return Page(catalog.ListingPage(empty, 1));
  }
  if (const Shop* shop = catalog.FindShop(host)) return ShopListing(*shop, path, request);

  std::string target = path;
  if (!query.empty()) {
    target += '?';
    target += query;
  }
  const Picture* picture = catalog.FindPicture(host, target);
  if (!picture) return NotFound(true);
  static constexpr const char* kTypes[] = {"image/jpeg", "image/png", "image/gif"};
  Answer answer = picture->missing ? NotFound(true)
                                   : Answer{200, kTypes[static_cast<int>(picture->format)],
                                            Catalog::PictureBytes(*picture), true};
  answer.source = picture;
  return answer;
}

std::string MarketServer::Impl::StatsJson() const {
  std::lock_guard lock(mutex);
  std::string json =
      "{\"requests\":" + std::to_string(totalRequests) +
      ",\"dropped\":" + std::to_string(faultCounts.dropped) +
      ",\"garbled\":" + std::to_string(faultCounts.garbled) +
      ",\"hung\":" + std::to_string(faultCounts.hung) +
      ",\"outageDropped\":" + std::to_string(faultCounts.outageDropped) +
      ",\"outage\":" + (InOutage(std::chrono::steady_clock::now()) ? "true" : "false");
  for (const auto& [name, counts] :
       {std::pair{"paths", &pathCounts}, std::pair{"targets", &targetCounts}}) {
    json += ",\"" + std::string(name) + "\":{";
    bool first = true;
    for (const auto& [key, count] : *counts) {
      if (!first) json += ',';
      first = false;
      json += JsonString(key) + ":" + std::to_string(count);
    }
    json += '}';
  }
  json += ",\"connections\":" + std::to_string(connections.load());
  for (const auto& [name, counts] :
       {std::pair{"pictureRequests", &roleCounts}, std::pair{"pictureAddresses", &roleAddresses}}) {
    json += ",\"" + std::string(name) + "\":{";
    for (std::size_t role = 0; role < counts->size(); ++role) {
      json += std::string(role == 0 ? "" : ",") + "\"" + kRoleNames[role] +
              "\":" + std::to_string((*counts)[role]);
    }
    json += '}';
  }
  return json + ",\"bodyBytes\":{\"pictures\":" + std::to_string(bodyBytes.pictures) +
         ",\"other\":" + std::to_string(bodyBytes.other) + "}}";
}

std::string MarketServer::Impl::CatalogJson() const {
  std::string json = "{\"offers\":" + std::to_string(catalog.offers().size()) + ",\"pictures\":{";
  long long addresses = 0;
  long long bytes = 0;
  for (std::size_t role = 0; role < kRoleNames.size(); ++role) {
    const PictureTally tally = catalog.CountPictures(static_cast<PictureRole>(role));
    json += std::string(role == 0 ? "" : ",") + "\"" + kRoleNames[role] +
            "\":{\"pictures\":" + std::to_string(tally.pictures) +
            ",\"missing\":" + std::to_string(tally.missing) +
            ",\"addresses\":" + std::to_string(tally.addresses) +
            ",\"bytes\":" + std::to_string(tally.bytes) + "}";
    // The roles' addresses never meet (each role has paths of its own), so they add up.
    addresses += tally.addresses;
    bytes += tally.bytes;
  }
  return json + "},\"uniquePictureAddresses\":" + std::to_string(addresses) +
         ",\"uniquePictureBytes\":" + std::to_string(bytes) + "}";
}

void MarketServer::Impl::Handle(const httplib::Request& request, httplib::Response& response) {
  std::string host = request.get_header_value("Host");
  if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  const std::string rawPath = request.target.substr(0, request.target.find('?'));
  if (host == "127.0.0.1" || host == "localhost") {
    if (rawPath == "/_stats") {
      response.set_content(StatsJson(), "application/json");
      return;
    }
    if (rawPath == "/_catalog") {
      response.set_content(CatalogJson(), "application/json");
      return;
    }
  }

  FaultOptions active;
  bool fail = false;
  bool drop = false;
  bool outage = false;
  {
    std::lock_guard lock(mutex);
    ++totalRequests;
    ++pathCounts[rawPath];
    ++targetCounts[host + request.target];
    outage = InOutage(std::chrono::steady_clock::now());
    if (outage) ++faultCounts.outageDropped;
    active = faults;
    const bool applies =
        rawPath.compare(0, active.faultPathPrefix.size(), active.faultPathPrefix) == 0;
    if (applies && active.failRate > 0) {
      fail = std::uniform_real_distribution<double>(0.0, 1.0)(rng) < active.failRate;
      drop = active.failMode == FailMode::kDrop ||
             (active.failMode == FailMode::kEither && (rng() & 1U) == 0);
    }
    if (!applies) active.slowDripMs = 0;
    if (!outage && MatchesHangPath(active.hangPaths, rawPath)) ++faultCounts.hung;
  }

  if (!outage && MatchesHangPath(active.hangPaths, rawPath)) {
    WaitForStop(-1);
    response.status = 503;
    return;
  }
  // Routed even in an outage, so that a picture's requests are counted however they end.
  Answer answer = Route(host, request);
  if (answer.source) {
    std::lock_guard lock(mutex);
    const auto role = static_cast<std::size_t>(answer.source->role);
    if (++pictureCounts[answer.source->url] == 1) ++roleAddresses[role];
    ++roleCounts[role];
  }
  if (outage) {
    if (HangUp(request)) return;
    // Without its socket (no /proc), the nearest thing: headers, then the connection ends.
    response.set_content_provider(
        1, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  const int latency =
      answer.picture && active.pictureLatencyMs >= 0 ? active.pictureLatencyMs : active.latencyMs;
  if (latency > 0 && WaitForStop(latency)) {
    response.status = 503;
    return;
  }

  response.status = answer.status;
  if (fail && drop) {
    {
      std::lock_guard lock(mutex);
      ++faultCounts.dropped;
    }
    // Headers that promise a body, then a closed connection.
    response.set_content_provider(
        std::max<std::size_t>(answer.body.size(), 1), answer.contentType,
        [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  if (fail) {
    std::lock_guard lock(mutex);
    ++faultCounts.garbled;
    response.status = 200;
    answer.body.resize(std::max<std::size_t>(answer.body.size(), 64));
    for (char& c : answer.body) c = static_cast<char>(rng() & 0xFF);
  }
  {
    std::lock_guard lock(mutex);
    (answer.picture ? bodyBytes.pictures : bodyBytes.other) +=
        static_cast<long long>(answer.body.size());
  }
  if ((active.slowDripMs > 0 || link) && !answer.body.empty()) {
    // Chunk by chunk: a drip pauses between chunks, the link books each chunk before it goes,
    // so that the serving thread waits while the body is on the line, as a sender would.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const std::size_t chunk = active.slowDripMs > 0
                                  ? static_cast<std::size_t>(std::max(1, active.slowDripBytes))
                                  : kLinkChunkBytes;
    const int pause = active.slowDripMs;
    response.set_content_provider(
        body->size(), answer.contentType,
        [this, body, chunk, pause](std::size_t offset, std::size_t length,
                                   httplib::DataSink& sink) {
          if (pause > 0 && offset > 0 && WaitForStop(pause)) return false;
          const std::size_t size = std::min(length, chunk);
          if (link && WaitForStopUntil(link->Book(size, std::chrono::steady_clock::now()))) {
            return false;
          }
          return sink.write(body->data() + offset, size);
        });
    return;
  }
  response.set_content(std::move(answer.body), answer.contentType);
}

MarketServer::MarketServer(MarketOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {
  Impl& impl = *m_impl;
  const std::size_t threads = static_cast<std::size_t>(std::max(1, impl.options.threads));
  impl.server.new_task_queue = [&impl, threads] {
    return new ServingThreads(threads, impl.connections);
  };
  // Short idle keep-alive so that Stop, which waits for open connections, ends soon.
  impl.server.set_keep_alive_timeout(1);
  impl.server.set_keep_alive_max_count(kKeepAliveRequests);
  // Address reuse only: a second server must not share a port that is already served.
  impl.server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  impl.server.set_read_timeout(5, 0);
  impl.server.set_write_timeout(5, 0);
  // Without it every answer on a kept-alive connection waits out the client's delayed ACK
  // (about 40 ms a request).
  impl.server.set_tcp_nodelay(true);
  impl.server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.Handle(request, response);
  });
}

MarketServer::~MarketServer() { Stop(); }

int MarketServer::Start() {
  Impl& impl = *m_impl;
  if (impl.listener.joinable() || impl.port != 0) return impl.port;
  int port = 0;
  if (impl.options.port == 0) {
    port = impl.server.bind_to_any_port("127.0.0.1");
  } else if (impl.server.bind_to_port("127.0.0.1", impl.options.port)) {
    port = impl.options.port;
  }
  if (port <= 0) return 0;
  // Should the system refuse, the server still serves, only with the library's short queue.
  impl.server.WidenBacklog(kListenBacklog);
  if (impl.options.outageForMs > 0) {
    std::lock_guard lock(impl.mutex);
    impl.outageFrom = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(std::max(0, impl.options.outageAtMs));
    impl.outageUntil = impl.outageFrom + std::chrono::milliseconds(impl.options.outageForMs);
  }
  impl.port = port;
  impl.listener = std::thread([&impl] { impl.server.listen_after_bind(); });
  // Stop must not run before the accept loop has started, or it would find nothing to stop.
  for (int i = 0; i < 5000 && !impl.server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

void MarketServer::Stop() {
  Impl& impl = *m_impl;
  {
    std::lock_guard lock(impl.stopMutex);
    impl.stopping = true;
  }
  impl.stopChanged.notify_all();
  if (impl.listener.joinable()) {
    impl.server.stop();
    impl.listener.join();
  }
}

bool MarketServer::IsRunning() const { return m_impl->server.is_running(); }

int MarketServer::port() const { return m_impl->port; }

std::string MarketServer::BaseUrl() const { return "http://" + ConnectTo(); }

std::string MarketServer::ConnectTo() const { return "127.0.0.1:" + std::to_string(m_impl->port); }

const Catalog& MarketServer::catalog() const { return m_impl->catalog; }

void MarketServer::SetFaults(const FaultOptions& faults) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->faults = faults;
}

FaultOptions MarketServer::faults() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->faults;
}

void MarketServer::StartOutage() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->outageFrom = std::chrono::steady_clock::now();
  m_impl->outageUntil = std::chrono::steady_clock::time_point::max();
}

void MarketServer::EndOutage() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->outageFrom = m_impl->outageUntil = {};
}

bool MarketServer::InOutage() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->InOutage(std::chrono::steady_clock::now());
}

long long MarketServer::TotalRequests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->totalRequests;
}

int MarketServer::PathCount(std::string_view path) const {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->pathCounts.find(path);
  return it == m_impl->pathCounts.end() ? 0 : it->second;
}

int MarketServer::TargetCount(std::string_view hostAndTarget) const {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->targetCounts.find(hostAndTarget);
  return it == m_impl->targetCounts.end() ? 0 : it->second;
}

std::map<std::string, int> MarketServer::PathCounts() const {
  std::lock_guard lock(m_impl->mutex);
  return {m_impl->pathCounts.begin(), m_impl->pathCounts.end()};
}

std::map<std::string, int> MarketServer::TargetCounts() const {
  std::lock_guard lock(m_impl->mutex);
  return {m_impl->targetCounts.begin(), m_impl->targetCounts.end()};
}

FaultCounts MarketServer::faultCounts() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->faultCounts;
}

void MarketServer::ResetCounters() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->totalRequests = 0;
  m_impl->faultCounts = {};
  m_impl->pathCounts.clear();
  m_impl->targetCounts.clear();
  m_impl->pictureCounts.clear();
  m_impl->roleCounts = {};
  m_impl->roleAddresses = {};
  m_impl->bodyBytes = {};
  m_impl->connections = 0;
}

int MarketServer::PictureRequests(std::string_view url) const {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->pictureCounts.find(url);
  return it == m_impl->pictureCounts.end() ? 0 : it->second;
}

long long MarketServer::PictureRequests(PictureRole role) const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->roleCounts[static_cast<std::size_t>(role)];
}

long long MarketServer::PictureAddresses(PictureRole role) const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->roleAddresses[static_cast<std::size_t>(role)];
}

BodyBytes MarketServer::BodyBytesSent() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->bodyBytes;
}

long long MarketServer::Connections() const { return m_impl->connections; }

std::string MarketServer::CatalogJson() const { return m_impl->CatalogJson(); }

std::string MarketServer::StatsJson() const { return m_impl->StatsJson(); }

}  // namespace marrowfin::market
