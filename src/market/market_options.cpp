/*
 * Turns the program's command line into a MarketOptions and holds the usage text that lists the
 * same options. ParseMarketArgs walks the arguments once, and each name goes to one of two tables:
 * a flag sets a bool, while a setter parses the text of its value and writes one field only when
 * the value is in range. Cross-field rules are checked only after every argument is read. On an
 * error it returns false with a message, and the fields set by earlier arguments stay written.
 */
#include "market/market_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace marrowfin::market {
namespace {

// Succeeds only when the whole text is consumed, so "12abc", " 12" and "" all fail. For doubles
// from_chars also accepts "inf" and "nan", which the range checks below must reject.
template <typename T>
bool ParseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::string MarketUsage() {
  return "Usage: marrowfin-market [options]\n"
         "  --port N               port on 127.0.0.1 (default 8600, 0 = any free port)\n"
         "  --seed N               catalog seed (default 1)\n"
         "  --items N              number of offers (default 240)\n"
         "  --shops N              number of shops, layouts in turn (default 4)\n"
         "  --page-size N          offers per listing page (default 12)\n"
         "  --credentials N        credentials in /logo.xml (default 3)\n"
         "  --bad-credentials N    how many of them, the last ones, are invalid (default 1)\n"
         "  --main-pictures N      main pictures of every offer (default: 2 to 5, some none)\n"
         "  --desc-pictures N      picture tags in every description (default: 1 to 3)\n"
         "  --desc-kb N            pad every description to at least N KB (default 0)\n"
         "  --plain-pictures       no missing pictures, no CJK addresses, no backgrounds\n"
         "  --picture-kb N         pad every picture to N KB, its type's header first\n"
         "                         (default 0: tiny pictures)\n"
         "  --shared-desc-pictures P  P percent (0..100) of every description's pictures are\n"
         "                         the shop's own, 10 to 20 addresses per shop (default 0)\n"
         "  --latency-ms N         pause before every answer\n"
         "  --picture-latency-ms N pause before every picture answer (default: --latency-ms)\n"
         "  --fail-rate X          share 0..1 of answers that fail\n"
         "  --fail-mode M          drop, garbage or either (default either)\n"
         "  --fault-path PREFIX    fail and drip only paths starting with PREFIX\n"
         "  --hang-path PATH       never answer PATH (repeatable; PATH* for a prefix)\n"
         "  --slow-drip MS         send bodies in small chunks, MS between chunks\n"
         "  --slow-drip-bytes N    chunk size for --slow-drip (default 16)\n"
         "  --threads N            connections served at once (default 256)\n"
         "  --link-mbps X          one link of X megabits per second that all answer bodies\n"
         "                         share (fractions allowed; default 0 = unlimited)\n"
         "  --outage-at S          start an outage S seconds after the server started\n"
         "                         (fractions allowed; default 0)\n"
         "  --outage-for S         the outage lasts S seconds: requests get no answer, their\n"
         "                         connections are closed (/_stats and /_catalog still answer)\n"
         "  --help                 this text\n";
}

bool ParseMarketArgs(const std::vector<std::string>& args, MarketOptions& options,
                     std::string& error) {
  // Builds a setter bound to one int field. A value that fails to parse or falls outside [low,
  // high] leaves the field untouched, so "--shops 0" fails against its low bound of 1.
  auto integer = [](int& target, int low, int high) {
    return [&target, low, high](const std::string& value) {
      int number = 0;
      if (!ParseNumber(value, number) || number < low || number > high) return false;
      target = number;
      return true;
    };
  };
  // Seconds, fractions allowed, kept in milliseconds; at most a day.
  auto seconds = [](int& targetMs) {
    return [&targetMs](const std::string& value) {
      double number = 0;
      // The negated form also rejects NaN, because every comparison with NaN is false.
      if (!ParseNumber(value, number) || !(number >= 0 && number <= 86400)) return false;
      // Rounds to the nearest millisecond: "1.5" gives 1500 and "0.0004" gives 0. A day is
      // 86,400,000 ms, which fits in an int.
      targetMs = static_cast<int>(std::lround(number * 1000));
      return true;
    };
  };
  const std::map<std::string, std::function<bool(const std::string&)>, std::less<>> setters = {
      {"--port", integer(options.port, 0, 65535)},
      {"--seed", [&](const std::string& v) { return ParseNumber(v, options.catalog.seed); }},
      {"--items", integer(options.catalog.items, 0, 100000)},
      {"--shops", integer(options.catalog.shops, 1, 1000)},
      {"--page-size", integer(options.catalog.pageSize, 1, 1000)},
      {"--credentials", integer(options.catalog.credentials, 1, 100)},
      {"--bad-credentials", integer(options.catalog.badCredentials, 0, 100)},
      {"--main-pictures", integer(options.catalog.mainPictures, 0, 100)},
      {"--desc-pictures", integer(options.catalog.descriptionPictures, 0, 100)},
      {"--desc-kb", integer(options.catalog.descriptionKb, 0, 1024)},
      {"--picture-kb", integer(options.catalog.pictureKb, 0, 16383)},
      {"--shared-desc-pictures", integer(options.catalog.sharedDescriptionPercent, 0, 100)},
      {"--latency-ms", integer(options.faults.latencyMs, 0, 3600000)},
      {"--picture-latency-ms", integer(options.faults.pictureLatencyMs, 0, 3600000)},
      {"--fail-rate",
       [&](const std::string& v) {
         double rate = 0;
         if (!ParseNumber(v, rate) || rate < 0 || rate > 1) return false;
         options.faults.failRate = rate;
         return true;
       }},
      {"--fail-mode",
       [&](const std::string& v) {
         if (v == "drop") {
           options.faults.failMode = FailMode::kDrop;
         } else if (v == "garbage") {
           options.faults.failMode = FailMode::kGarbage;
         } else if (v == "either") {
           options.faults.failMode = FailMode::kEither;
         } else {
           return false;
         }
         return true;
       }},
      {"--fault-path",
       [&](const std::string& v) {
         // An empty prefix is accepted and means the faults apply to every path.
         options.faults.faultPathPrefix = v;
         return true;
       }},
      {"--hang-path",
       [&](const std::string& v) {
         // Each use adds one more entry, so repeats accumulate. Any other option that is repeated
         // keeps only its last value.
         if (v.empty()) return false;
         options.faults.hangPaths.push_back(v);
         return true;
       }},
      {"--slow-drip", integer(options.faults.slowDripMs, 0, 60000)},
      {"--slow-drip-bytes", integer(options.faults.slowDripBytes, 1, 1 << 20)},
      {"--threads", integer(options.threads, 1, 1024)},
      {"--link-mbps",
       [&](const std::string& v) {
         double mbps = 0;
         // At most 100 Gbit/s; a finite, non-negative rate.
         if (!ParseNumber(v, mbps) || !(mbps >= 0 && mbps <= 100000)) return false;
         options.linkMbps = mbps;
         return true;
       }},
      {"--outage-at", seconds(options.outageAtMs)},
      {"--outage-for", seconds(options.outageForMs)},
  };
  // Options that take no value; being present sets them to true.
  const std::map<std::string, bool*, std::less<>> flags = {
      {"--plain-pictures", &options.catalog.plainPictures},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    // Splits at the first '=' only, so "--fault-path=/a=b" gives the value "/a=b". "--items="
    // gives an empty value that its setter then rejects, instead of taking the next argument.
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    // Flags are looked up first, so "--plain-pictures=1" is an error rather than an unknown
    // option.
    if (auto flag = flags.find(name); flag != flags.end()) {
      if (hasValue) {
        error = name + " takes no value";
        return false;
      }
      *flag->second = true;
      continue;
    }
    auto it = setters.find(name);
    if (it == setters.end()) {
      // Shows the argument as typed, including any "=value".
      error = "unknown option: " + args[i];
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        error = "missing value for " + name;
        return false;
      }
      // Takes the next argument even if it looks like an option: "--fault-path --items" sets the
      // prefix to "--items".
      value = args[++i];
    }
    if (!it->second(value)) {
      error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  // Checked after the loop so that option order does not matter: "--bad-credentials 2
  // --credentials 5" passes.
  if (options.catalog.badCredentials > options.catalog.credentials) {
    error = "--bad-credentials exceeds --credentials";
    return false;
  }
  // The reverse is allowed: --outage-for alone starts the outage right at Start.
  if (options.outageAtMs > 0 && options.outageForMs == 0) {
    error = "--outage-at needs --outage-for";
    return false;
  }
  return true;
}

}  // namespace marrowfin::market
