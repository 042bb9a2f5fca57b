// The collect command: its arguments, and the built marrowfin-cli collecting from the demo
// marketplace started in this process.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/collect_command.h"
#include "itemlist/list_file.h"
#include "market/market_server.h"
#include "support/cli_runner.h"
#include "support/demo_market.h"
#include "support/files.h"
#include "support/item_rows.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

namespace fs = std::filesystem;
using collect::CollectMode;
using itemlist::ItemRow;

// One parse case: the full argument vector, the status expected and, for kOk only, the mode,
// address and list path expected; the defaults are never compared, since other statuses return
// before the field checks.
struct ArgsCase {
  std::vector<std::string> args;
  ParseStatus status;
  CollectMode mode = CollectMode::kNone;
  const char* address = "";
  const char* out = "";
};

class ParseCollectArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ParseCollectArgsTest, ReadsModeAddressAndOut) {
  CollectOptions options;
  std::string error;
  // ParseCollectArgs fills options on success and error on failure; the error text is streamed so
  // a wrong status shows why.
  const ParseStatus status = ParseCollectArgs(GetParam().args, options, error);
  ASSERT_EQ(status, GetParam().status) << error;
  // Every refusal must carry a message, or the user would get a failure with nothing to read.
  if (status == ParseStatus::kError) {
    EXPECT_FALSE(error.empty());
    return;
  }
  // For kHelp the options are left unchecked: only kOk promises a filled CollectOptions.
  if (status != ParseStatus::kOk) return;
  EXPECT_EQ(options.mode, GetParam().mode);
  EXPECT_EQ(options.address, GetParam().address);
  // The out value is compared as a path, so "l.txt" must come back as the same relative path, not
  // a resolved one.
  EXPECT_EQ(options.listPath, fs::path(GetParam().out));
}

// Both "--opt value" and "--opt=value" spellings are accepted in any order, and the address is
// kept as given (the query "?&scid=1&" survives). Errors cover an unknown mode, a missing mode, a
// missing or blank-only address (ASCII and non-ASCII blanks), two addresses, a missing --out or
// its value, and an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCollectArgsTest,
    ::testing::Values(
        ArgsCase{{"collect", "--mode", "shop", "http://a/", "--out", "l.txt"},
                 ParseStatus::kOk,
                 CollectMode::kShop,
                 "http://a/",
                 "l.txt"},
        ArgsCase{{"collect", "--out=l.txt", "http://a/?&scid=1&", "--mode=list"},
                 ParseStatus::kOk,
                 CollectMode::kList,
                 "http://a/?&scid=1&",
                 "l.txt"},
        ArgsCase{{"collect", "--mode", "item", "http://d/offer/1.html", "--out", "x"},
                 ParseStatus::kOk,
                 CollectMode::kItem,
                 "http://d/offer/1.html",
                 "x"},
        ArgsCase{{"collect", "--help"}, ParseStatus::kHelp},
        ArgsCase{{"collect", "--mode", "all", "http://a/", "--out", "l"}, ParseStatus::kError},
        ArgsCase{{"collect", "http://a/", "--out", "l"}, ParseStatus::kError},
        ArgsCase{{"collect", "--mode", "shop", "--out", "l"}, ParseStatus::kError},
        ArgsCase{{"collect", "--mode", "shop", "  ", "--out", "l"}, ParseStatus::kError},
        ArgsCase{{"collect", "--mode", "shop", "\t\r\n", "--out", "l"}, ParseStatus::kError},
        ArgsCase{{"collect", "--mode", "shop", "　\n", "--out", "l"}, ParseStatus::kError},
        ArgsCase{{"collect", "--mode", "shop", "http://a/", "http://b/", "--out", "l"},
                 ParseStatus::kError},
        ArgsCase{{"collect", "--mode", "shop", "http://a/"}, ParseStatus::kError},
        ArgsCase{{"collect", "--mode", "shop", "http://a/", "--out"}, ParseStatus::kError},
        ArgsCase{{"collect", "--mode", "shop", "http://a/", "--out", "l", "--type", "taobao"},
                 ParseStatus::kError}));

using Result = testing::CliResult;
using testing::ReadFile;
using testing::SortedRows;
using testing::WriteFile;

// Each test starts the demo marketplace in this process and writes its endpoints into a fresh
// temporary home, so the CLI run against that home talks to this server only.
class CliCollectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = testing::StartDemoMarket();
    ASSERT_NE(server, nullptr);
    // An ASSERT in SetUp ends the test before its body runs, so no test body meets a null server.
    ASSERT_TRUE(testing::WriteEndpointsIni(home, *server));
  }

  Result Run(const std::vector<std::string>& args) {
    // Runs the built binary as a child process with the temporary folder as its home and returns
    // exit code, stdout and stderr.
    return testing::RunCli(MARROWFIN_CLI_PATH, args, home);
  }

  std::unique_ptr<market::MarketServer> server;
  testing::TempFolder m_temp{"marrowfin-cli-collect"};
  // home is initialised from m_temp, so m_temp must stay declared above it: members are built in
  // declaration order.
  const fs::path home = m_temp.path();
};

TEST_F(CliCollectTest, AShopIsCollectedIntoTheListFile) {
  const market::Listing* listing = server->catalog().FindListing(market::ListingKind::kShop, 0);
  ASSERT_NE(listing, nullptr);
  const fs::path list = home / "shop.txt";
  // An older list is left in place; the exact row comparison below fails if any of it survives.
  std::ofstream(list) << "an older list\r\n";
  const Result result =
      Run({"collect", "--mode", "shop", "http://" + listing->host + "/", "--out", list.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  std::vector<ItemRow> expected;
  // The expected rows are every entry that yields a row on pages 1 to totalPages, with name and
  // price in GBK as the list file stores them.
  for (int page = 1; page <= listing->totalPages; ++page) {
    for (const market::ListingEntry& entry : server->catalog().ListingEntries(*listing, page)) {
      if (entry.yieldsRow) {
        expected.push_back({text::Utf8ToGbk(entry.name), text::Utf8ToGbk(entry.price),
                            entry.address, entry.offerId});
      }
    }
  }
  const std::string bytes = ReadFile(list);
  // Both sides are sorted, so the order in which pages arrive does not matter.
  EXPECT_EQ(SortedRows(itemlist::ParseListFile(bytes)), SortedRows(expected));
  // The list file ends with a CRLF line end.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_NE(result.out.find("(" + std::to_string(expected.size()) + " items)"), std::string::npos)
      << result.out;
  // The activity log, on stderr.
  EXPECT_NE(result.err.find("共搜索到：" + std::to_string(listing->offers.size()) + " 个商品"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("宝贝下载完成 【共提取了：  " + std::to_string(expected.size())),
            std::string::npos)
      << result.err;
}

TEST_F(CliCollectTest, OneItemIsCollected) {
  // In item mode the row takes the item page title as its name and an empty price.
  const market::Offer& offer = server->catalog().offers()[3];
  const fs::path list = home / "item.txt";
  const Result result = Run({"collect", "--mode=item", offer.detailUrl, "--out=" + list.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(itemlist::ParseListFile(ReadFile(list)),
            (std::vector<ItemRow>{
                {text::Utf8ToGbk(offer.itemPageTitle), "", offer.detailUrl, offer.offerId}}));
}

TEST_F(CliCollectTest, AnAddressPastedWithBlanksAroundItIsCollected) {
  const market::Offer& offer = server->catalog().offers()[3];
  const fs::path list = home / "item.txt";
  // Blanks, tabs and a CRLF around a pasted address are trimmed before collecting; the row matches
  // the plain case.
  const Result result =
      Run({"collect", "--mode=item", " \t" + offer.detailUrl + "\r\n", "--out=" + list.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(itemlist::ParseListFile(ReadFile(list)),
            (std::vector<ItemRow>{
                {text::Utf8ToGbk(offer.itemPageTitle), "", offer.detailUrl, offer.offerId}}));
}

TEST_F(CliCollectTest, NothingFoundStillWritesTheEmptyList) {
  const fs::path list = home / "none.txt";
  std::ofstream(list) << "an older list\r\n";
  // Category 1 of the first shop finds no item: the run still exits 0 and truncates the older list
  // to empty.
  const Result result = Run({"collect", "--mode", "list",
                             "http://" + server->catalog().shops()[0].host + "/search.htm?scid=1",
                             "--out", list.string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(list));
  EXPECT_EQ(ReadFile(list), "");
  EXPECT_NE(result.err.find("分类地址输入不正确，未识别到宝贝！"), std::string::npos) << result.err;
}

// A page that could not be fetched is a loss (3): the list is written without its items. A page
// that was read but holds no item is none (0).
TEST_F(CliCollectTest, PagesThatCouldNotBeFetchedExitWithThree) {
  const market::Listing* category =
      server->catalog().FindListing(market::ListingKind::kCategoryPath, 0);
  ASSERT_NE(category, nullptr);
  // More than one page is needed so the lost-page count of the first case cannot be mistaken for
  // 1.
  ASSERT_GT(category->totalPages, 1);
  const market::Offer& offer = server->catalog().offers()[3];
  const struct {
    const char* what;
    // With failRate 1.0 and kDrop, every request whose path begins with this prefix is broken off.
    const char* droppedPaths;  // every answer of a path beginning so breaks off; "" none
    std::string mode;
    std::string address;
    int exitCode;
    int unfetched;
  } cases[] = {
      // The category page itself is read; the pages its readers claim are not.
      {"listing pages dropped", "/search.htm", "list", category->address, 3, category->totalPages},
      {"item page dropped", "/offer/", "item", offer.detailUrl, 3, 1},
      {"item page without an item", "", "item", "http://detail.1688.com/offer/42.html", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    market::FaultOptions faults;
    // An empty prefix leaves FaultOptions at its defaults; SetFaults is called each round, so
    // faults of an earlier case do not carry over.
    if (*c.droppedPaths != '\0') {
      faults.failRate = 1.0;
      faults.failMode = market::FailMode::kDrop;
      faults.faultPathPrefix = c.droppedPaths;
    }
    server->SetFaults(faults);
    const fs::path list = home / "lost.txt";
    // Removing the list first makes the existence check prove this run wrote it.
    fs::remove(list);
    const Result result = Run({"collect", "--mode", c.mode, c.address, "--out", list.string()});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_TRUE(fs::exists(list));
    EXPECT_NE(result.out.find("list: " + list.string()), std::string::npos) << result.out;
    const std::string lost = "marrowfin-cli: " + std::to_string(c.unfetched) +
                             " pages could not be fetched; their items are missing from the list\n";
    // The loss line, with its page count, appears exactly when pages were lost; the next check
    // also rules out any other wording of it when none were.
    EXPECT_EQ(result.err.find(lost) != std::string::npos, c.unfetched > 0) << result.err;
    EXPECT_EQ(result.err.find("could not be fetched") != std::string::npos, c.unfetched > 0);
  }
}

TEST_F(CliCollectTest, AListPathIsCheckedBeforeTheFirstPageAndUsageErrorsHaveTheirStatus) {
  const std::string address = server->catalog().offers()[0].detailUrl;
  // A regular file where a folder is needed makes blocker/l.txt unreachable.
  WriteFile(home / "blocker", "a file where a folder is needed");
  fs::create_directories(home / "folder");
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", home / "device.txt");
  // A relative link target resolves from the link's own folder, so this names home/folder.
  fs::create_symlink("folder", home / "to-folder.txt");
  const struct {
    fs::path out;
    const char* says;
  } refused[] = {
      {home / "folder", "names a folder"},
      {home / "to-folder.txt", "names a folder"},
      // Never replaced, nor opened: a FIFO would wait for a reader.
      {home / "fifo", "exists and is not a regular file"},
      {home / "device.txt", "exists and is not a regular file"},
      {home / "blocker" / "l.txt", "is in a folder that cannot be made or written"},
      {"/proc/l.txt", "is in a folder that cannot be made or written"},
  };
  for (const auto& c : refused) {
    const Result result = Run({"collect", "--mode", "item", address, "--out", c.out.string()});
    // Every refused path exits 2 with a message naming the path and the reason.
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("the list file " + c.out.string() + " " + c.says), std::string::npos)
        << result.err;
  }
  // Checked before the runs below, which do fetch: no refused run may have asked the server for a
  // page.
  EXPECT_EQ(server->TotalRequests(), 0) << "no page fetched for a list that cannot be written";
  EXPECT_TRUE(fs::is_fifo(home / "fifo"));
  // The refused FIFO and the link to a device are left untouched.
  EXPECT_TRUE(fs::is_symlink(home / "device.txt"));

  // A link is followed: the file it leads to becomes the list, and the link stays.
  WriteFile(home / "lists" / "real.txt", "an earlier list");
  fs::create_symlink("lists/real.txt", home / "linked.txt");
  const Result linked =
      Run({"collect", "--mode", "item", address, "--out", (home / "linked.txt").string()});
  EXPECT_EQ(linked.exitCode, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(home / "linked.txt"));
  // Exactly one row: the earlier content of the link's target is replaced, not appended to.
  EXPECT_EQ(itemlist::ParseListFile(ReadFile(home / "lists" / "real.txt")).size(), 1u);

  // A missing folder is made; the name is taken as it is, without an extension added.
  const fs::path made = home / "new" / "sub" / "list";
  const Result written = Run({"collect", "--mode", "item", address, "--out", made.string()});
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(itemlist::ParseListFile(ReadFile(made)).size(), 1u);

  // An unknown mode is a usage error too: status 2 and the usage text on stderr.
  const Result usage = Run({"collect", "--mode", "everything", "http://a/", "--out", "l.txt"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("usage: marrowfin-cli collect"), std::string::npos) << usage.err;
}

}  // namespace
}  // namespace marrowfin::cli
