// marrowfin-market: the demo marketplace as a program. Serves until SIGINT or SIGTERM.

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "market/market_server.h"

// Any "-h" or "--help", wherever it stands, prints usage and exits 0 before parsing, even when
// another argument is invalid or the word is meant as an option's value.
int main(int argc, char** argv) {
  using namespace marrowfin::market;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << MarketUsage();
      return 0;
    }
  }
  MarketOptions options;
  std::string error;
  if (!ParseMarketArgs(args, options, error)) {
    std::cerr << "marrowfin-market: " << error << "\n" << MarketUsage();
    // Exit status 2 marks a command-line error and 1 a failed listen.
    return 2;
  }

  // Blocked before any thread starts, so that every server thread inherits the mask and the
  // signals reach only the sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  MarketServer server(options);
  const int port = server.Start();
  // Start returns 0 when it cannot bind. The message names the requested port, which reads 0 under
  // "--port 0".
  if (port == 0) {
    std::cerr << "marrowfin-market: cannot listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  const Catalog& catalog = server.catalog();
  std::cout << "marrowfin-market listening on " << server.BaseUrl() << " (connect_to "
            << server.ConnectTo() << "): " << catalog.offers().size() << " offers in "
            << catalog.shops().size() << " shops, " << catalog.credentials().size()
            << " credentials\n";
  for (const Shop& shop : catalog.shops()) {
    std::cout << "  shop " << std::string(LayoutLabel(shop.layout)) << ": http://" << shop.host
              << "/\n";
  }
  if (const Listing* search = catalog.FindListing(ListingKind::kKeywords)) {
    std::cout << "  search: " << search->address << "\n";
  }
  // "--items 0" is allowed, so the catalog may have no offer to show.
  if (!catalog.offers().empty()) {
    std::cout << "  item: " << catalog.offers().front().detailUrl << "\n";
  }
  if (options.linkMbps > 0) std::cout << "  link: " << options.linkMbps << " Mbit/s shared\n";
  if (options.outageForMs > 0) {
    std::cout << "  outage: " << options.outageAtMs / 1000.0 << " s after start, for "
              << options.outageForMs / 1000.0 << " s\n";
  }
  std::cout << std::flush;

  int received = 0;
  // Returns only when SIGINT or SIGTERM arrives, since both are blocked everywhere else. Which one
  // arrived is not used.
  sigwait(&signals, &received);
  std::cout << "marrowfin-market: stopping\n" << std::flush;
  server.Stop();
  return 0;
}
