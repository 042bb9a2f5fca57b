/*
 * Checks ParseMarketArgs, which turns the command line into MarketOptions. Each option should
 * reach its field whether written as "--name value" or "--name=value". An empty argument list
 * should leave the defaults a demo run uses. Every unusable argument should make the call return
 * false with a non-empty error. Each test builds its own MarketOptions and error string, so no
 * case sees fields left behind by another.
 */
#include "market/market_options.h"

#include <gtest/gtest.h>

namespace marrowfin::market {
namespace {

// Both option forms are mixed here, for example "--seed=42" beside "--items" "17". --hang-path may
// repeat, and each value is appended in order with its star kept. --plain-pictures stands alone as
// a switch.
TEST(MarketOptionsTest, ReadsEveryOptionInBothForms) {
  MarketOptions options;
  std::string error;
  // ASSERT_TRUE stops the test at a parse failure, and the error text is printed with it, so none
  // of the field checks below run on a half-filled object.
  ASSERT_TRUE(ParseMarketArgs({"--port",
                               "0",
                               "--seed=42",
                               "--items",
                               "17",
                               "--shops",
                               "5",
                               "--page-size",
                               "3",
                               "--credentials",
                               "4",
                               "--bad-credentials",
                               "2",
                               "--latency-ms",
                               "30",
                               "--picture-latency-ms",
                               "5",
                               "--fail-rate",
                               "0.25",
                               "--fail-mode",
                               "garbage",
                               "--fault-path",
                               "/img",
                               "--hang-path",
                               "/a",
                               "--hang-path=/b*",
                               "--slow-drip",
                               "7",
                               "--slow-drip-bytes",
                               "3",
                               "--threads",
                               "9",
                               "--main-pictures",
                               "5",
                               "--desc-pictures=20",
                               "--desc-kb",
                               "64",
                               "--outage-at",
                               "2.5",
                               "--outage-for=4",
                               "--picture-kb",
                               "100",
                               "--shared-desc-pictures=30",
                               "--link-mbps",
                               "2.5",
                               "--plain-pictures"},
                              options, error))
      << error;
  // Port 0 is in range for the parser; the server tests below set it directly so that the kernel
  // picks a free port.
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.catalog.seed, 42U);
  EXPECT_EQ(options.catalog.items, 17);
  EXPECT_EQ(options.catalog.shops, 5);
  EXPECT_EQ(options.catalog.pageSize, 3);
  EXPECT_EQ(options.catalog.credentials, 4);
  EXPECT_EQ(options.catalog.badCredentials, 2);
  EXPECT_EQ(options.faults.latencyMs, 30);
  EXPECT_EQ(options.faults.pictureLatencyMs, 5);
  EXPECT_DOUBLE_EQ(options.faults.failRate, 0.25);
  EXPECT_EQ(options.faults.failMode, FailMode::kGarbage);
  EXPECT_EQ(options.faults.faultPathPrefix, "/img");
  EXPECT_EQ(options.faults.hangPaths, (std::vector<std::string>{"/a", "/b*"}));
  EXPECT_EQ(options.faults.slowDripMs, 7);
  EXPECT_EQ(options.faults.slowDripBytes, 3);
  EXPECT_EQ(options.threads, 9);
  EXPECT_EQ(options.catalog.mainPictures, 5);
  EXPECT_EQ(options.catalog.descriptionPictures, 20);
  EXPECT_EQ(options.catalog.descriptionKb, 64);
  EXPECT_TRUE(options.catalog.plainPictures);
  // The outage options are read as seconds and stored as milliseconds: 2.5 gives 2500 and 4 gives
  // 4000.
  EXPECT_EQ(options.outageAtMs, 2500);
  EXPECT_EQ(options.outageForMs, 4000);
  EXPECT_EQ(options.catalog.pictureKb, 100);
  EXPECT_EQ(options.catalog.sharedDescriptionPercent, 30);
  EXPECT_DOUBLE_EQ(options.linkMbps, 2.5);
}

// With no arguments the port is 8600, three credentials are made of which one is bad, and there
// are no faults, no outage and no link rate. The two picture counts hold -1, a value the parser
// itself rejects for --main-pictures.
TEST(MarketOptionsTest, DefaultsServeTheDemo) {
  MarketOptions options;
  std::string error;
  ASSERT_TRUE(ParseMarketArgs({}, options, error));
  EXPECT_EQ(options.port, 8600);
  EXPECT_EQ(options.catalog.credentials, 3);
  EXPECT_EQ(options.catalog.badCredentials, 1);
  EXPECT_EQ(options.faults.failRate, 0.0);
  EXPECT_EQ(options.catalog.mainPictures, -1);
  EXPECT_EQ(options.catalog.descriptionPictures, -1);
  EXPECT_EQ(options.catalog.descriptionKb, 0);
  EXPECT_FALSE(options.catalog.plainPictures);
  EXPECT_EQ(options.outageForMs, 0);
  EXPECT_EQ(options.catalog.pictureKb, 0);
  EXPECT_EQ(options.catalog.sharedDescriptionPercent, 0);
  EXPECT_EQ(options.linkMbps, 0.0);
  // Five packaging workers, each with up to eight connections to each of the five hosts a run
  // reaches (vendor, gateway, three picture hosts).
  EXPECT_GE(options.threads, 5 * 8 * 5);
}

// Each case is a full argument list that must fail on its own. The cases cover an unknown flag, a
// missing value, out-of-range values such as port 65536 or an outage longer than 86400 seconds,
// trailing text, non-finite numbers, bad credentials outnumbering all credentials, and an outage
// start given without a length.
TEST(MarketOptionsTest, RejectsWhatItCannotUse) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--port"},
      {"--port", "65536"},
      {"--port", "12x"},
      {"--fail-rate", "2"},
      {"--fail-mode", "sometimes"},
      {"--items", "-1"},
      {"--hang-path", ""},
      {"--credentials", "2", "--bad-credentials", "3"},
      {"--seed", "-5"},
      {"--main-pictures", "101"},
      {"--main-pictures", "-1"},
      {"--desc-pictures", "x"},
      {"--desc-kb", "1025"},
      {"--plain-pictures=yes"},
      {"--outage-for", "-1"},
      {"--outage-for", "86401"},
      {"--outage-for", "nan"},
      {"--outage-at", "1s", "--outage-for", "1"},
      {"--outage-at", "5"},
      {"--picture-kb", "16384"},
      {"--shared-desc-pictures", "101"},
      {"--shared-desc-pictures", "-1"},
      {"--link-mbps", "-1"},
      {"--link-mbps", "fast"},
      {"--link-mbps", "inf"},
  };
  // A fresh options object per case keeps fields set by an earlier case from changing the outcome;
  // args.front() names the case's first argument in a failure message.
  for (const auto& args : cases) {
    MarketOptions options;
    std::string error;
    EXPECT_FALSE(ParseMarketArgs(args, options, error)) << args.front();
    // A false return must come with an explanation, so an empty error counts as a failure even
    // when parsing was refused.
    EXPECT_FALSE(error.empty()) << args.front();
  }
}

}  // namespace
}  // namespace marrowfin::market
