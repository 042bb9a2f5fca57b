#pragma once
// The demo marketplace for end-to-end tests: started in this process on an ephemeral loopback
// port, and pointed at either by this process's endpoints or by a program folder's
// options/endpoints.ini for a program the test runs.
//
//   std::unique_ptr<market::MarketServer> server = StartDemoMarket(options);
//   ASSERT_NE(server, nullptr);
//   UseDemoMarketEndpoints(*server);

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "api/credentials.h"
#include "market/market_options.h"
#include "market/market_server.h"

namespace marrowfin::testing {

/// Starts the marketplace of options on an ephemeral loopback port (options.port is ignored);
/// null, and a failure of the test, when it cannot listen.
std::unique_ptr<market::MarketServer> StartDemoMarket(market::MarketOptions options = {});

/// Points this process's endpoints (the vendor base and connect_to) at server.
void UseDemoMarketEndpoints(const market::MarketServer& server);

/// Writes home/options/endpoints.ini so that a program with home as its folder asks vendorBase
/// and connects to connectTo (and, when gatewayHost is not empty, names the open-API gateway
/// gatewayHost); false when it cannot be written.
bool WriteEndpointsIni(const std::filesystem::path& home, std::string_view vendorBase,
                       std::string_view connectTo, std::string_view gatewayHost = {});
/// Writes home/options/endpoints.ini naming server; false when it cannot be written.
bool WriteEndpointsIni(const std::filesystem::path& home, const market::MarketServer& server);

/// The credentials the marketplace's catalog gives out (good and bad), in document order.
api::CredentialPool DemoCredentials(const market::MarketServer& server);

/// The line of a list file that names offer: its GBK name, id, the price "1.00" and its detail
/// address, "||" between, "\r\n" last.
std::string ListFileLine(const market::Offer& offer);

}  // namespace marrowfin::testing
