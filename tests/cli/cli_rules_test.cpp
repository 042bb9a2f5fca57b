// marrowfin-cli's price and title rules, run against the demo marketplace started in this
// process.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "market/market_server.h"
#include "support/cli_runner.h"
#include "support/demo_market.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedTitle;
using testing::ReadFile;
using testing::SplitCsv;
using testing::WriteFile;

// Each test gets a fresh demo marketplace of three offers and a temporary home folder holding the
// endpoints file and a list.txt with one line per offer, so every package run reads the same three
// records.
class CliRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    market::MarketOptions options;
    options.catalog.items = 3;
    server = testing::StartDemoMarket(options);
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(testing::WriteEndpointsIni(home, *server));
    std::string content;
    for (const market::Offer& offer : server->catalog().offers())
      content += testing::ListFileLine(offer);
    ASSERT_TRUE(WriteFile(home / "list.txt", content));
  }
  void TearDown() override { server.reset(); }

  // Appends the rule arguments after a fixed package command that reads list.txt and writes p.csv,
  // both inside home, and passes home to RunCli as well.
  testing::CliResult Run(const std::vector<std::string>& rules) {
    std::vector<std::string> args = {"package", (home / "list.txt").string(), "--out",
                                     (home / "p.csv").string()};
    args.insert(args.end(), rules.begin(), rules.end());
    return testing::RunCli(MARROWFIN_CLI_PATH, args, home);
  }

  // m_temp must stay declared before home, because members are initialised in declaration order
  // and home is taken from m_temp's path.
  testing::TempFolder m_temp{"marrowfin-cli-rules"};
  const fs::path home = m_temp.path();
  std::unique_ptr<market::MarketServer> server;
};

// The position of the first activity-log line in err (it begins with the year).
std::size_t FirstLogLine(const std::string& err) { return err.find("\n20") + 1; }

TEST_F(CliRulesTest, SavedRulesAndOptionsTogetherAreNamedAndApplied) {
  // Title rules saved by the desktop program, a price rule given on the command line.
  ASSERT_TRUE(WriteFile(home / "options" / "options.ini",
                        text::Utf8ToGbk("[TITLE]\r\nprefix=【特价】\r\nlimit=真\r\n")));
  // The stored files are GBK text, and the limit value in options.ini turns on the 60-byte limit
  // that the title summary names.
  ASSERT_TRUE(WriteFile(home / "options" / "title-rules.txt", text::Utf8ToGbk("女装||女式\r\n")));
  const testing::CliResult result = Run({"--price-base", "wholesale", "--price-multiply", "1.5",
                                         "--price-add", "2", "--price-round", ".9"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::size_t price = result.err.find("price rule: wholesale x 1.5 + 2, round .9\n");
  const std::size_t title =
      result.err.find("title rules: 1 replacement, prefix \"【特价】\", 60-byte limit\n");
  ASSERT_NE(price, std::string::npos) << result.err;
  ASSERT_NE(title, std::string::npos) << result.err;
  // Both rule summaries must come before the first activity-log line, so they are printed before
  // the run does its work.
  EXPECT_LT(price, FirstLogLine(result.err));
  EXPECT_LT(title, FirstLogLine(result.err));

  std::map<std::string, const market::Offer*> offers;
  for (const market::Offer& offer : server->catalog().offers()) offers[offer.offerId] = &offer;
  std::istringstream body(ReadFile(home / "p.csv").substr(1003));
  int records = 0;
  for (std::string line; std::getline(body, line, '\n');) {
    // Drops the last character of each record, which belongs to its line ending rather than to its
    // last field; the third test trims records the same way.
    line.pop_back();
    const std::vector<std::string> fields = SplitCsv(text::GbkToUtf8(line));
    ASSERT_EQ(fields.size(), 48u);
    // Field 36 carries the offer id, which maps each record back to the offer it came from; an
    // unknown id yields nullptr through map operator[] and stops the test.
    const market::Offer* offer = offers[fields[36]];
    ASSERT_NE(offer, nullptr);
    ++records;
    const std::string expectedTitle =
        "【特价】" + testing::ReplaceEvery(ExpectedTitle(offer->subject), "女装", "女式");
    // A title whose expected form runs over 60 GBK bytes is shortened by the CLI, so for those
    // titles only the prefix and the 60-byte bound below are checked.
    if (text::Utf8ToGbk(expectedTitle).size() <= 60) {
      EXPECT_EQ(fields[0], expectedTitle);
    }
    EXPECT_EQ(fields[0].rfind("【特价】", 0), 0u) << fields[0];
    EXPECT_LE(text::Utf8ToGbk(fields[0]).size(), 60u);
    // The first price range's price, × 1.5 + 2, up to the next .9; the demo prices have cents.
    const std::string& base = offer->priceRanges.front().price;
    const long long cents = std::stoll(base.substr(0, base.find('.'))) * 100 +
                            std::stoll(base.substr(base.find('.') + 1));
    // Worked example: base "10.00" gives 1000 cents; 1000 × 15 + 2000 = 17000 thousandths, minus
    // 900 and rounded up by the +999 before dividing by 1000 gives 17, so "17.9", the first price
    // ending in .9 at or above 17.00.
    EXPECT_EQ(fields[7], std::to_string((cents * 15 + 2000 - 900 + 999) / 1000) + ".9") << base;
  }
  EXPECT_EQ(records, 3);
}

TEST_F(CliRulesTest, NoRulesNoLinesAndBadRulesStopTheRun) {
  // With no stored settings and no rule options, no part of the run's stderr mentions a rule.
  const testing::CliResult plain = Run({});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err.find("rule"), std::string::npos) << plain.err;

  // A bad command-line value is a usage error with exit code 2, while the bad stored value below
  // ends the run with exit code 1.
  const testing::CliResult usage = Run({"--price-round", "2"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("--price-round must be"), std::string::npos) << usage.err;

  // A comma decimal in the stored price rule; p.csv from the earlier run is removed so the check
  // below proves the refused run wrote no package.
  ASSERT_TRUE(WriteFile(home / "options" / "options.ini", "[PRICE]\r\nadd=1,5\r\n"));
  fs::remove(home / "p.csv");
  const testing::CliResult stored = Run({});
  EXPECT_EQ(stored.exitCode, 1);
  EXPECT_NE(stored.err.find("price rule of options/options.ini is not valid"), std::string::npos)
      << stored.err;
  EXPECT_FALSE(fs::exists(home / "p.csv"));
  // The command line may overrule the stored value.
  EXPECT_EQ(Run({"--price-add", "1.5"}).exitCode, 0);
}

TEST_F(CliRulesTest, RulesFilesBeyondBoundsStopTheRunAndGrowingTitlesStopGrowing) {
  // /dev/zero is not a regular file, so the CLI refuses it as a usage error with exit code 2.
  const testing::CliResult device = Run({"--title-rules", "/dev/zero"});
  EXPECT_EQ(device.exitCode, 2);
  EXPECT_NE(device.err.find("the title rules file '/dev/zero' is not a regular file"),
            std::string::npos)
      << device.err;

  std::string manyRules;
  // 5001 rules, one more than the 5000 the CLI accepts from a stored rules file.
  for (int i = 0; i < 5001; ++i) manyRules += "a||b\r\n";
  ASSERT_TRUE(WriteFile(home / "options" / "title-rules.txt", manyRules));
  const testing::CliResult stored = Run({});
  EXPECT_EQ(stored.exitCode, 1);
  EXPECT_NE(stored.err.find("options/title-rules.txt holds more than 5000 rules"),
            std::string::npos)
      << stored.err;
  EXPECT_FALSE(fs::exists(home / "p.csv"));

  // Every title gets an "x" after its first character, then each rule doubles the x's.
  std::string growing;
  for (const market::Offer& offer : server->catalog().offers()) {
    const std::string title = ExpectedTitle(offer.subject);
    // The first two GBK bytes are taken as the title's first character, which holds when the title
    // begins with a two-byte character.
    const std::string first = text::GbkToUtf8(text::Utf8ToGbk(title).substr(0, 2));
    growing += first + "||" + first + "x\r\n";
  }
  // Forty doubling rules would make 2^40 x's, so the CLI has to stop applying later rules once a
  // title has grown too long.
  for (int i = 0; i < 40; ++i) growing += "x||xx\r\n";
  ASSERT_TRUE(WriteFile(home / "options" / "title-rules.txt", text::Utf8ToGbk(growing)));
  const testing::CliResult grown = Run({});
  ASSERT_EQ(grown.exitCode, 0) << grown.err;
  const std::string line = "字节，该标题其后的替换规则没有套用";
  const std::size_t first = grown.err.find(line);
  EXPECT_NE(first, std::string::npos) << grown.err;
  // Three titles grow, yet the warning must appear only once in the run.
  EXPECT_EQ(grown.err.find(line, first + 1), std::string::npos) << "said once a run";
  std::istringstream body(ReadFile(home / "p.csv").substr(1003));
  int records = 0;
  // Records are counted at the loop's increment, and each first field must stay within 4096 GBK
  // bytes.
  for (std::string record; std::getline(body, record, '\n'); ++records)
    EXPECT_LE(
        text::Utf8ToGbk(SplitCsv(text::GbkToUtf8(record.substr(0, record.size() - 1)))[0]).size(),
        4096u);
  EXPECT_EQ(records, 3);
}

}  // namespace
}  // namespace marrowfin::cli
