#pragma once
// MarketServer: the demo marketplace over HTTP on 127.0.0.1. One server plays every host of the
// marketplace and of the vendor; it routes by the Host header, so a client that connects every
// host to this server's port (connect_to) talks to it under the real host names:
//
//   127.0.0.1, localhost    vendor server: /logo.xml (credential document), /_stats (counters),
//                           /_catalog (how many pictures of each kind the catalog shows),
//                           and the gateway's offer.get (for a client without connect_to)
//   gw.open.1688.com        /openapi/param2/1/cn.alibaba.open/offer.get/<appkey>?... (signed)
//   detail.1688.com         /offer/<offerId>.html item pages
//   shopa.1688.com, ...     /, /page/offerlist.htm, /search.htm?...scid=|catId=,
//                           /page/offerlist_<scid>.htm, /category-<catId>.htm listing pages
//   s.1688.com              /selloffer/offer_search.htm?keywords=... keyword search
//   item.taobao.com         /item.htm?id=... Taobao item pages
//   picture hosts           every picture address of the catalog; missing ones answer 404
//
// Typical test use:
//   market::MarketOptions options;
//   options.port = 0;
//   market::MarketServer server(options);
//   const int port = server.Start();          // 0 when it could not listen
//   ... point the endpoints at server.BaseUrl() / server.ConnectTo() ...
//   EXPECT_EQ(server.PathCount("/logo.xml"), 1);
//   server.StartOutage();                     // requests now get no answer ...
//   server.EndOutage();                       // ... and are answered again
//
// Thread safety: Start and Stop belong to one controlling thread (the destructor stops).
// Everything else may be called from any thread while the server runs; faults changed with
// SetFaults, and an outage started or ended, apply to requests that arrive afterwards. The server
// owns its catalog and threads; Stop ends every request in progress, hanging and dripping ones
// included, and joins them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "market/catalog.h"
#include "market/market_options.h"

namespace marrowfin::market {

/// How many answers the faults changed.
struct FaultCounts {
  long long dropped = 0;
  long long garbled = 0;
  long long hung = 0;
  /// Requests whose connection an outage closed without an answer.
  long long outageDropped = 0;
};

/// Bytes of answer bodies sent, as answered (garbled ones with their random bytes; dropped and
/// outage-closed ones not counted).
struct BodyBytes {
  long long pictures = 0;
  long long other = 0;
};

class MarketServer {
 public:
  explicit MarketServer(MarketOptions options = {});
  ~MarketServer();
  MarketServer(const MarketServer&) = delete;
  MarketServer& operator=(const MarketServer&) = delete;

  /// Listens on 127.0.0.1 at the configured port (an ephemeral one for 0) and serves on
  /// background threads; returns the port, or 0 when the port cannot be bound. Call once.
  int Start();
  /// Stops serving: wakes every waiting request, closes the listener, joins every thread.
  /// Harmless when not started or already stopped.
  void Stop();
  bool IsRunning() const;

  /// The port being served, 0 before Start.
  int port() const;
  /// "http://127.0.0.1:<port>", the vendor base address.
  std::string BaseUrl() const;
  /// "127.0.0.1:<port>", the connect_to value for the program.
  std::string ConnectTo() const;
  const Catalog& catalog() const;

  void SetFaults(const FaultOptions& faults);
  FaultOptions faults() const;

  /// Starts an outage that lasts until EndOutage, in place of any outage under way or scheduled:
  /// every request that arrives, on a new connection or a kept-alive one, is read, counted and
  /// its connection closed without a byte of answer, so that a client sees the connection end
  /// where the answer should be. Requests for "/_stats" and "/_catalog" are still answered.
  void StartOutage();
  /// Ends the outage under way and cancels one the options scheduled that has not ended yet.
  void EndOutage();
  /// True while an outage is under way.
  bool InOutage() const;

  /// Requests received (those for /_stats not counted).
  long long TotalRequests() const;
  /// Requests for the raw path (the request target up to "?", not decoded), any host.
  int PathCount(std::string_view path) const;
  /// Requests for host + raw request target, e.g. "shopa.1688.com/page/offerlist.htm?&pageNum=2".
  int TargetCount(std::string_view hostAndTarget) const;
  /// Every raw path with its request count.
  std::map<std::string, int> PathCounts() const;
  /// Every host + raw request target with its request count.
  std::map<std::string, int> TargetCounts() const;
  /// Requests that reached the catalog picture with this address (as the offer's answer writes
  /// it), in whatever form the request target took; 404s of missing pictures count. 0 for an
  /// address never asked for or not in the catalog.
  int PictureRequests(std::string_view url) const;
  /// Requests that reached catalog pictures of that role.
  long long PictureRequests(PictureRole role) const;
  /// Distinct catalog pictures of that role that requests reached.
  long long PictureAddresses(PictureRole role) const;
  /// The bytes of the bodies answered so far.
  BodyBytes BodyBytesSent() const;
  /// Connections accepted; a client that keeps its connections alive opens few.
  long long Connections() const;
  FaultCounts faultCounts() const;
  /// Sets every counter back to 0.
  void ResetCounters();
  /// The counters as JSON (what /_stats answers): requests, dropped, garbled, hung,
  /// outageDropped, outage (whether one is under way), paths, targets, connections,
  /// pictureRequests and pictureAddresses (the distinct pictures asked for; both per role: main,
  /// description, background, sku), bodyBytes (pictures, other).
  std::string StatsJson() const;
  /// The catalog's picture counts as JSON (what /_catalog answers): offers; per role (main,
  /// description, background, sku) its pictures, how many of them are missing, their distinct
  /// addresses and those addresses' bytes; and uniquePictureAddresses and uniquePictureBytes, the
  /// same over every role: what a client that fetches each picture once downloads.
  std::string CatalogJson() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace marrowfin::market
