#include "package/package_merge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "package/package_body.h"

namespace marrowfin::package {
namespace {

// Records written as tokens: "B2" is a record of offer B (its text "B2"); "_x" has no offer id.
// Each record is put into body as final bytes (a "|*|" in it would stay text) with "\r\n".
std::vector<text::Text> PutTokens(const std::string& tokens, PackageBody& body) {
  std::vector<text::Text> ids;
  std::istringstream in(tokens);
  for (std::string token; in >> token;) {
    EXPECT_TRUE(body.AppendFinal(token + "|*|\r\n"));
    ids.push_back(token.starts_with('_') ? "" : token.substr(0, 1));
  }
  return ids;
}

// The merged body written back as tokens.
std::string AsTokens(const PackageBody& body) {
  std::string tokens;
  body.ForEachRecord([&tokens](std::string_view record) {
    if (!tokens.empty()) tokens += ' ';
    EXPECT_TRUE(record.ends_with("|*|\r\n"));
    tokens += record.substr(0, record.size() - 5);
    return true;
  });
  return tokens;
}

TEST(PackageMergeTest, NewRecordsCompleteThePackageInItsOrder) {
  struct Case {
    const char* earlier;
    const char* fresh;
    const char* merged;
    int kept, replaced, added, dropped;
  };
  const Case cases[] = {
      // Replaced in place, the package's order kept.
      {"A1 B1 C1", "C2 A2", "A2 B1 C2", 1, 2, 0, 0},
      // Offers the package lacks come at its end, in the new run's order.
      {"A1 B1", "D2 C2", "A1 B1 D2 C2", 2, 0, 2, 0},
      {"A1 B1", "B2 C2", "A1 B2 C2", 1, 1, 1, 0},
      // The newest of an offer's new records wins, at the first place of that offer.
      {"A1 B1", "B2 C2 D2 B3 C3", "A1 B3 C3 D2", 1, 1, 2, 2},
      // An offer the package holds twice keeps its first place only.
      {"A1 B1 A0", "", "A1 B1", 2, 0, 0, 1},
      {"A1 B1 A0", "A2", "A2 B1", 1, 1, 0, 1},
      // Nothing earlier: the new records, one per offer.
      {"", "A1 B1 A2", "A2 B1", 0, 0, 2, 1},
      {"", "", "", 0, 0, 0, 0},
      // Records without an offer id match nothing.
      {"_a A1 _b", "_c A2", "_a A2 _b _c", 2, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.earlier) + " + " + c.fresh);
    PackageBody earlier;
    PackageBody fresh;
    const std::vector<text::Text> earlierIds = PutTokens(c.earlier, earlier);
    const std::vector<text::Text> freshIds = PutTokens(c.fresh, fresh);
    PackageBody merged;
    merged.AppendFinal("left from before\r\n");
    const PackageMergeCounts counts =
        MergePackageRecords({earlier, earlierIds}, {fresh, freshIds}, merged);
    EXPECT_TRUE(counts.ok);
    EXPECT_EQ(AsTokens(merged), c.merged);
    EXPECT_EQ(counts.kept, c.kept);
    EXPECT_EQ(counts.replaced, c.replaced);
    EXPECT_EQ(counts.added, c.added);
    EXPECT_EQ(counts.dropped, c.dropped);
  }
}

TEST(PackageMergeTest, OfferIdsThatDoNotMatchTheirBodyMergeNothing) {
  PackageBody earlier;
  PackageBody fresh;
  const std::vector<text::Text> earlierIds = PutTokens("A1 B1", earlier);
  const std::vector<text::Text> freshIds = PutTokens("C1", fresh);
  const std::vector<text::Text> tooFew(earlierIds.begin(), earlierIds.end() - 1);
  PackageBody merged;
  EXPECT_FALSE(MergePackageRecords({earlier, tooFew}, {fresh, freshIds}, merged).ok);
  EXPECT_EQ(merged.RecordCount(), 0);
  EXPECT_FALSE(MergePackageRecords({earlier, earlierIds}, {fresh, {}}, merged).ok);
  EXPECT_EQ(merged.RecordCount(), 0);
}

}  // namespace
}  // namespace marrowfin::package
