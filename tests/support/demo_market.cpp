/*
 * Starts the demo marketplace in this process and points programs at it, either through this
 * process's endpoint settings or through a program folder's endpoints.ini. It also derives
 * credentials and list-file lines from the server's catalog. StartDemoMarket has to succeed before
 * its server is handed to the other helpers.
 */
#include "support/demo_market.h"

#include <gtest/gtest.h>

#include "api/endpoints.h"
#include "support/files.h"
#include "text/gbk.h"

namespace marrowfin::testing {

std::unique_ptr<market::MarketServer> StartDemoMarket(market::MarketOptions options) {
  // Port 0 makes the system pick a free port, so tests running at the same time do not collide. A
  // Start result of 0 is taken to mean nothing is listening.
  options.port = 0;
  auto server = std::make_unique<market::MarketServer>(options);
  if (server->Start() == 0) {
    ADD_FAILURE() << "the demo marketplace cannot listen on a loopback port";
    return nullptr;
  }
  return server;
}

void UseDemoMarketEndpoints(const market::MarketServer& server) {
  api::EndpointConfig endpoints;
  endpoints.vendorBase = server.BaseUrl();
  endpoints.connectTo = server.ConnectTo();
  api::SetEndpoints(endpoints);
}

bool WriteEndpointsIni(const std::filesystem::path& home, std::string_view vendorBase,
                       std::string_view connectTo, std::string_view gatewayHost) {
  // Every line ends in "\r\n", and the hosts section is written only when a gateway host is given.
  std::string ini = "[vendor]\r\nbase=" + std::string(vendorBase) +
                    "\r\n[network]\r\nconnect_to=" + std::string(connectTo) + "\r\n";
  if (!gatewayHost.empty()) ini += "[hosts]\r\ngateway=" + std::string(gatewayHost) + "\r\n";
  return WriteFile(home / "options" / "endpoints.ini", ini);
}

bool WriteEndpointsIni(const std::filesystem::path& home, const market::MarketServer& server) {
  return WriteEndpointsIni(home, server.BaseUrl(), server.ConnectTo());
}

api::CredentialPool DemoCredentials(const market::MarketServer& server) {
  api::CredentialPool pool;
  for (const market::CredentialRecord& record : server.catalog().credentials())
    pool.push_back({record.appkey, record.appsecret});
  return pool;
}

std::string ListFileLine(const market::Offer& offer) {
  // Only the name is converted to GBK; the id and the detail address are appended as given.
  return text::Utf8ToGbk(offer.name) + "||" + offer.offerId + "||1.00||" + offer.detailUrl + "\r\n";
}

}  // namespace marrowfin::testing
