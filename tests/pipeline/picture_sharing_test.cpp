// Whole runs over shops whose descriptions share pictures: each shared address is downloaded once
// in the run, whichever worker and item ask for it, and still every item gets its own file; and
// runs that fetch each picture once make the same package as runs that download every ask.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "market/market_server.h"
#include "picture_run.h"
#include "settings/settings.h"
#include "support/expected_texts.h"
#include "support/files.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

// How often a run asks the marketplace for one showing of a description picture (a tag or a
// background of one description), each showing on its own: its type download, and its content
// download where that has another address (CJK characters in the path) or the first came back
// empty; once more when failed pictures are downloaded again.
int AsksPerShowing(const market::Picture& picture, const testing::PictureRunChoices& choices) {
  const std::string& url = picture.url;
  const bool cjk = std::any_of(url.begin(), url.end(), [](char c) { return c & 0x80; });
  int asks = !cjk && !picture.missing ? 1 : 2;
  if (picture.missing && choices.mode == settings::kRetryThenDeleteFailedPictures) ++asks;
  return asks;
}

// The description pictures of an offer, tags then backgrounds.
std::vector<const market::Picture*> DescriptionPicturesOf(const market::Offer& offer) {
  std::vector<const market::Picture*> pictures;
  for (const auto* pass : {&offer.descriptionImages, &offer.descriptionBackgrounds})
    for (const market::Picture& picture : *pass) pictures.push_back(&picture);
  return pictures;
}

class SharedDescriptionPicturesTest : public testing::PictureRunTest {
 protected:
  void SetUp() override {
    market::MarketOptions options;
    // Seven items a shop, four tags a description, two of them the shop's own pictures.
    options.catalog.items = 28;
    options.catalog.descriptionPictures = 4;
    options.catalog.sharedDescriptionPercent = 40;
    options.catalog.credentials = 2;
    options.catalog.badCredentials = 0;
    StartMarket(options);
    ASSERT_NE(server, nullptr);
    for (const market::Offer& offer : server->catalog().offers()) offers.push_back(&offer);
  }
};

TEST_F(SharedDescriptionPicturesTest, EachSharedAddressIsDownloadedOnceAndSavedForEveryItem) {
  std::map<std::string, std::set<std::string>> namedBy;  // url -> offer ids
  for (const market::Offer* offer : offers)
    for (const market::Picture* picture : DescriptionPicturesOf(*offer))
      namedBy[picture->url].insert(offer->offerId);
  const auto shared = std::count_if(namedBy.begin(), namedBy.end(),
                                    [](const auto& named) { return named.second.size() > 1; });
  ASSERT_GT(shared, 3) << "the catalog shares too few pictures to tell";

  testing::PictureRunChoices choices;
  choices.mode = settings::kRetryThenDeleteFailedPictures;
  server->ResetCounters();
  Run("shared", choices);
  const std::map<std::string, std::string> descriptions =
      CheckDescriptionPictures("shared", choices);
  CheckTaobaoPackage("shared", &descriptions);

  // A picture that came is asked for once in the run (each of its addresses); one that did not is
  // asked again by every description showing it.
  std::map<std::string, int> expected;
  for (const market::Offer* offer : offers) {
    for (const market::Picture* picture : DescriptionPicturesOf(*offer)) {
      const int asks = AsksPerShowing(*picture, choices);
      int& count = expected[picture->url];
      count = picture->missing ? count + asks : asks;
    }
  }
  for (const auto& [url, count] : expected)
    EXPECT_EQ(server->PictureRequests(url), count) << url << " shown by " << namedBy[url].size();

  // Every item has its own file of each picture it shows, the shared ones included.
  const fs::path pictureFolder = folder / "shared";
  for (const market::Offer* offer : offers) {
    const testing::ExpectedPictures pictures =
        testing::Expect(*offer, choices, pictureFolder.string());
    for (const auto& [relative, bytes] : pictures.files) {
      ASSERT_TRUE(fs::is_regular_file(pictureFolder / relative)) << relative;
      EXPECT_EQ(ReadFile(pictureFolder / relative), bytes) << relative;
    }
  }
}

class FetchOnceComparisonTest : public testing::PictureRunTest {
 protected:
  void SetUp() override { StartCatalogOfTheCases(); }

  // How often each description picture was asked for since the counters were reset.
  std::map<std::string, int> DescriptionRequests() const {
    std::map<std::string, int> requests;
    for (const market::Offer* offer : offers)
      for (const market::Picture* picture : DescriptionPicturesOf(*offer))
        requests[picture->url] = server->PictureRequests(picture->url);
    return requests;
  }
};

// Where no two descriptions share a picture, fetching each address once changes nothing a user
// sees: the same package (main-picture names aside, which come from the clock), the same files
// and the same lines for every item, from the same requests.
TEST_F(FetchOnceComparisonTest, SamePackageFilesAndLinesAsDownloadingEveryAsk) {
  for (const int mode : {settings::kKeepFailedPictures, settings::kRetryThenDeleteFailedPictures}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    testing::PictureRunChoices choices;
    choices.mode = mode;
    choices.fetchEachPictureOnce = true;
    server->ResetCounters();
    const testing::RunResult once = RunAndRead("once" + std::to_string(mode), choices);
    const std::map<std::string, int> onceRequests = DescriptionRequests();
    choices.fetchEachPictureOnce = false;
    server->ResetCounters();
    const testing::RunResult every = RunAndRead("every" + std::to_string(mode), choices);

    ASSERT_EQ(once.records.size(), offers.size());
    ASSERT_EQ(once.itemLines.size(), offers.size());
    EXPECT_EQ(once.header, every.header);
    EXPECT_EQ(once.records, every.records);
    EXPECT_EQ(once.descriptionFiles, every.descriptionFiles);
    EXPECT_EQ(once.mainFiles, every.mainFiles);
    EXPECT_EQ(once.itemLines, every.itemLines);
    EXPECT_EQ(once.otherLines, every.otherLines);
    EXPECT_EQ(onceRequests, DescriptionRequests());
  }
}

}  // namespace
}  // namespace marrowfin::pipeline
