// Hostile items through collect → list → package with marrowfin-cli against the demo
// marketplace's hostile shop (started in this process): the list file reads back exactly as it
// was written, and every item is either in the package with its fields intact (the package read
// back with a strict CSV reader) or reported on stderr.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "itemlist/item_list.h"
#include "itemlist/list_export.h"
#include "itemlist/list_file.h"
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
using testing::CliResult;
using testing::ReadCsvStrictly;
using testing::ReadFile;
using testing::ReplaceEvery;

// Columns of the Taobao Assistant package.
constexpr std::size_t kTitleColumn = 0;
constexpr std::size_t kDescriptionColumn = 20;
constexpr std::size_t kPictureColumn = 28;
constexpr std::size_t kOfferIdColumn = 36;

// The package title of an answer's subject (UTF-8): the title cleaning, nothing else (line ends
// stay). Nothing goes through GBK here, so a character GBK lost would show.
std::string SoundTitle(const std::string& subject) {
  std::string title = ReplaceEvery(subject, "&amp;", " ");
  title = ReplaceEvery(title, "amp;", "");
  title = ReplaceEvery(title, "&apos;", "'");
  for (const char* bad : {"*", "|", "<", ">", "?"}) title = ReplaceEvery(title, bad, " ");
  return title;
}

// A name without what a list cell may not hold as it is (line ends, bars) and the spaces that
// may stand for them: what must survive of a name in the list whatever the cleaning.
std::string NameCore(std::string name) {
  for (const char* dropped : {"\r", "\n", "|", " "}) name = ReplaceEvery(name, dropped, "");
  return name;
}

// The local addresses ("file://" up to the closing quote) of a description read back.
std::vector<std::string> LocalAddresses(const std::string& description) {
  std::vector<std::string> addresses;
  for (std::size_t at = 0; (at = description.find("file://", at)) != std::string::npos;) {
    const std::size_t end = description.find('"', at);
    addresses.push_back(description.substr(at, end - at));
    at = end;
  }
  return addresses;
}

struct HostileRow {
  const char* kind;
  /// The endpoints name this server as the gateway with connect_to empty: pictures of this host
  /// are then refused while the open API answers.
  bool withoutConnectTo;
  /// The item gets no record and is reported failed (every main picture refused).
  bool fails;
  /// Lines (UTF-8 parts) stderr must hold for the offer.
  std::function<std::vector<std::string>(const market::Offer&)> reports;
  /// Checks of the item's description as read back (UTF-8).
  std::function<void(const std::string&)> checkDescription;
};

class CliHostileItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    market::MarketOptions options;
    options.catalog.items = 8;
    options.catalog.hostileOffers = true;
    server = testing::StartDemoMarket(options);
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(testing::WriteEndpointsIni(home, *server));
  }
  void TearDown() override { server.reset(); }

  CliResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(MARROWFIN_CLI_PATH, args, home);
  }
  const market::Offer* HostileOffer(std::string_view kind) const {
    for (const market::Offer& offer : server->catalog().offers())
      if (offer.hostile == kind) return &offer;
    return nullptr;
  }

  // collect has written rows: one item's row through list → package, and the checks of row.
  void CheckRow(const HostileRow& row, const std::vector<itemlist::ItemRow>& rows) {
    const market::Offer* offer = HostileOffer(row.kind);
    ASSERT_NE(offer, nullptr);
    const auto collectedRow = std::find_if(
        rows.begin(), rows.end(), [&](const auto& r) { return r.offerId == offer->offerId; });
    if (collectedRow == rows.end()) {
      ADD_FAILURE() << "the item was lost between collect and the list file, unreported";
      return;
    }
    EXPECT_EQ(collectedRow->address, offer->detailUrl);
    EXPECT_EQ(collectedRow->price, offer->listPrice);
    // The name is whole, and nothing in it can break its line or its cell.
    const std::string listedName = text::GbkToUtf8(collectedRow->name);
    EXPECT_EQ(NameCore(listedName), NameCore(offer->name)) << listedName;
    EXPECT_EQ(listedName.find_first_of("\r\n"), std::string::npos) << listedName;
    EXPECT_EQ(listedName.find("||"), std::string::npos) << listedName;

    // list → package, one item a run, so that each row stands on its own.
    const fs::path itemList = home / row.kind / "list.txt";
    ASSERT_TRUE(testing::WriteFile(itemList, itemlist::ListFileText({*collectedRow})));
    if (row.withoutConnectTo) {
      ASSERT_TRUE(testing::WriteEndpointsIni(home, server->BaseUrl(), "", server->ConnectTo()));
    }
    const fs::path package = home / row.kind / "p.csv";
    const CliResult result = Run({"package", itemList.string(), "--out", package.string(),
                                  "--description-pictures", "--failed-pictures", "delete"});
    if (row.withoutConnectTo) {
      ASSERT_TRUE(testing::WriteEndpointsIni(home, *server));
    }
    // A main picture that never comes is a loss, whether or not the item is written.
    int undelivered = 0;
    for (const market::Picture& picture : offer->images)
      undelivered += picture.missing || picture.oversized;
    EXPECT_EQ(result.exitCode, row.fails || undelivered > 0 ? 3 : 0) << result.err;
    if (!row.fails && undelivered > 0) {
      EXPECT_NE(result.err.find("marrowfin-cli: item " + offer->offerId + " ("), std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find(") lacks " + std::to_string(undelivered) +
                                (undelivered == 1 ? " main picture" : " main pictures") +
                                " that could not be downloaded\n"),
                std::string::npos)
          << result.err;
    }
    const std::string failedList =
        row.fails ? "failed: " + (home / row.kind / "p.failed.txt").string() + "\n" : "";
    EXPECT_EQ(result.out, "package: " + package.string() + "\npictures: " +
                              (home / row.kind / "p").string() + "\n" + failedList);
    if (row.reports) {
      for (const std::string& line : row.reports(*offer))
        EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << line << "\n" << result.err;
    }

    const std::optional<std::vector<std::vector<std::string>>> records =
        ReadCsvStrictly(ReadFile(package));
    ASSERT_TRUE(records.has_value()) << "the package is not well-formed CSV";
    if (row.fails) {
      ASSERT_EQ(records->size(), 3u);  // the three header lines only
      EXPECT_NE(result.err.find("marrowfin-cli: item " + offer->offerId + " ("), std::string::npos)
          << result.err;
      // No picture of the item was kept.
      if (fs::exists(home / row.kind / "p")) {
        for (const auto& item : fs::recursive_directory_iterator(home / row.kind / "p"))
          EXPECT_FALSE(item.is_regular_file()) << item.path();
      }
      for (const market::Picture& picture : offer->images)
        EXPECT_EQ(server->PictureRequests(picture.url), 0) << picture.url;
      return;
    }
    ASSERT_EQ(records->size(), 4u);  // the three header lines and the item
    const std::vector<std::string>& record = (*records)[3];
    ASSERT_EQ(record.size(), 48u);
    EXPECT_EQ(record[kOfferIdColumn], offer->offerId);
    EXPECT_EQ(text::GbkToUtf8(record[kTitleColumn]), SoundTitle(offer->subject));
    const std::string description = text::GbkToUtf8(record[kDescriptionColumn]);
    for (const std::string& address : LocalAddresses(description)) {
      std::error_code error;
      EXPECT_TRUE(fs::is_regular_file(address.substr(7), error)) << address;
    }
    if (row.checkDescription) row.checkDescription(description);

    // One entry and one file, not empty, per main picture delivered, at consecutive positions;
    // a picture refused or not delivered has neither.
    const std::string& pictures = record[kPictureColumn];
    std::size_t delivered = 0;
    for (const market::Picture& picture : offer->images) {
      if (picture.missing || picture.oversized) continue;
      ASSERT_LT(delivered * 39, pictures.size()) << pictures;
      EXPECT_EQ(pictures.substr(delivered * 39 + 32, 7), ":1:" + std::to_string(delivered) + ":|;");
      const fs::path file = home / row.kind / "p" / (pictures.substr(delivered * 39, 32) + ".tbi");
      ASSERT_TRUE(fs::is_regular_file(file)) << file;
      EXPECT_NE(fs::file_size(file), 0u) << picture.url;
      ++delivered;
    }
    EXPECT_EQ(pictures.size(), delivered * 39) << pictures;
  }

  testing::TempFolder m_temp{"marrowfin-cli-hostile"};
  const fs::path home = m_temp.path();
  std::unique_ptr<market::MarketServer> server;
};

TEST_F(CliHostileItemsTest, EveryItemIsPackagedIntactOrReported) {
  const market::Shop& shop = server->catalog().shops().back();
  ASSERT_EQ(shop.offers.size(), std::size(market::kHostileKinds));

  // collect → list: the list file reads back exactly as written, one row per offer.
  const fs::path list = home / "hostile.txt";
  const CliResult collected =
      Run({"collect", "--mode", "shop", "http://" + shop.host + "/", "--out", list.string()});
  ASSERT_EQ(collected.exitCode, 0) << collected.err;
  const std::string listBytes = ReadFile(list);
  const std::vector<itemlist::ItemRow> rows = itemlist::ParseListFile(listBytes);
  EXPECT_EQ(itemlist::ListFileText(rows), listBytes) << "the list file does not read back";
  EXPECT_NE(collected.out.find("(" + std::to_string(std::size(market::kHostileKinds)) + " items)"),
            std::string::npos)
      << collected.out;

  const auto picturesRefused = [](const market::Offer& offer) {
    std::vector<std::string> lines;
    for (const market::Picture& picture : offer.images)
      lines.push_back("图片地址指向本机或内网，未下载：" + picture.url);
    // The item's own line; its name is the one of the list (CheckRow checks the start).
    lines.push_back(") failed: none of the main pictures could be downloaded");
    return lines;
  };
  const HostileRow table[] = {
      {"euro", false, false, {}, {}},
      {"line-breaks", false, false, {}, {}},
      {"bars", false, false, {}, {}},
      {"long-title", false, false, {}, {}},
      // A "|*|" of the description is the package's own quote marker: it reads as the quote it
      // stands for, and the record keeps its fields (CheckRow counts them).
      {"quotes",
       false,
       false,
       {},
       [](const std::string& description) {
         EXPECT_NE(description.find("<p>\"\"引号\"\" 与 \"直引号\" 以及 \"标记\" 还有 "
                                    "\"\"\"\"\" 和 \"\"\"</p>"),
                   std::string::npos)
             << description;
       }},
      {"oversized-picture",
       false,
       false,
       [](const market::Offer& offer) {
         return std::vector<std::string>{"图片超过16MB，未下载：" + offer.images[0].url};
       },
       {}},
      // Every main picture is refused: the item fails, and none of its pictures is kept.
      {"loopback-pictures", true, true, picturesRefused, {}},
  };

  for (const HostileRow& row : table) {
    SCOPED_TRACE(row.kind);
    CheckRow(row, rows);
  }
}

}  // namespace
}  // namespace marrowfin::cli
