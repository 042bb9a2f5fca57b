#pragma once
// Where the program lives and which hosts it talks to: the program folder and
// options/endpoints.ini (GBK INI) in it.
//
//   [vendor]   base=http://127.0.0.1:8600
//   [hosts]    gateway=gw.open.1688.com  detail_1688=detail.1688.com
//              detail_tmall=detail.tmall.com  taobao_item=item.taobao.com
//   [network]  connect_to=127.0.0.1:8600      (host:port; empty = connect to each host itself)
//
// Thread safety: Endpoints() is loaded once on first use (thread-safe) and read-only afterwards;
// SetEndpoints must not race with readers.

#include <filesystem>
#include <string>

#include "text/text.h"

namespace marrowfin::api {

struct EndpointConfig {
  text::Text vendorBase = "http://127.0.0.1:8600";
  text::Text gatewayHost = "gw.open.1688.com";
  text::Text detailHost1688 = "detail.1688.com";
  text::Text detailHostTmall = "detail.tmall.com";
  text::Text taobaoItemHost = "item.taobao.com";
  /// host:port every request connects to while keeping its own host; empty = off.
  std::string connectTo = "127.0.0.1:8600";
  bool operator==(const EndpointConfig&) const = default;
};

/// The program folder: $MARROWFIN_HOME when set, else the executable's folder when writable,
/// else $XDG_DATA_HOME/marrowfin (default ~/.local/share/marrowfin). Created when missing.
std::filesystem::path ProgramFolder();
/// Reads options/endpoints.ini of folder; defaults for a missing file or key.
EndpointConfig LoadEndpoints(const std::filesystem::path& programFolder);
/// The endpoints of this process (loaded from ProgramFolder() on first use).
const EndpointConfig& Endpoints();
/// Replaces the process's endpoints (tests, and a program that was told another folder).
void SetEndpoints(const EndpointConfig& config);

}  // namespace marrowfin::api
