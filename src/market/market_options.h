#pragma once
// Options of the demo marketplace: its catalog, its port, the faults it injects and its outage,
// and the command line of marrowfin-market that sets them.
//
// Thread safety: plain values; ParseMarketArgs and MarketUsage are pure.

#include <string>
#include <vector>

#include "market/catalog.h"

namespace marrowfin::market {

/// What a failing answer looks like.
enum class FailMode {
  kDrop,     ///< the headers promise a body that never comes: the connection closes
  kGarbage,  ///< status 200 with random bytes instead of the body
  kEither,   ///< one of the two, drawn per answer
};

struct FaultOptions {
  /// Pause before every answer, in milliseconds.
  int latencyMs = 0;
  /// Pause before every picture answer; -1 = latencyMs.
  int pictureLatencyMs = -1;
  /// Share of answers (0..1) that fail as failMode says; drawn from a generator seeded with the
  /// catalog seed.
  double failRate = 0.0;
  FailMode failMode = FailMode::kEither;
  /// failRate and slow drip act only on request paths that start with this (empty = every path
  /// except "/_stats").
  std::string faultPathPrefix;
  /// Request paths (raw, without the query) that are never answered until the server stops; an
  /// entry ending in "*" matches every path that starts with what precedes it.
  std::vector<std::string> hangPaths;
  /// When above 0, bodies go out slowDripBytes at a time with this many milliseconds between.
  int slowDripMs = 0;
  int slowDripBytes = 16;
};

struct MarketOptions {
  CatalogOptions catalog;
  FaultOptions faults;
  /// Port on 127.0.0.1; 0 = an ephemeral port chosen by the system.
  int port = 8600;
  /// Connections served at once: each open connection, kept alive between requests or waiting
  /// in a hanging request, holds one serving thread. Threads start as connections need them.
  /// The default serves five packaging workers that each keep eight connections to each of the
  /// hosts they reach.
  int threads = 256;
  /// A network outage outageAtMs after Start, lasting outageForMs (none when 0): every request
  /// that arrives meanwhile, except those for "/_stats" and "/_catalog", is read and its
  /// connection closed without an answer.
  int outageAtMs = 0;
  int outageForMs = 0;
  /// One link that every answer body shares, in megabits (10^6 bits) per second: the bodies of
  /// all connections together go out no faster (headers are not counted). 0 = no limit.
  double linkMbps = 0;
};

/// Reads the command-line arguments (without the program name) into options; false with a
/// message in error for an unknown option, a missing value or a value out of range.
bool ParseMarketArgs(const std::vector<std::string>& args, MarketOptions& options,
                     std::string& error);
/// The usage text of marrowfin-market.
std::string MarketUsage();

}  // namespace marrowfin::market
