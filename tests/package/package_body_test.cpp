/*
 * Tests PackageBody, the ordered store of records a package is built from. Append turns each |*|
 * in a record into a quote as it stores it, and AppendFinal stores the bytes unchanged. Replace
 * swaps a record by index in place. ReadRecord and ForEachRecord hand records back, and ToString
 * joins them in order.
 */
#include "package/package_body.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace marrowfin::package {
namespace {

TEST(PackageBodyTest, ReplacesMarkersPerRecordAndKeepsOrder) {
  PackageBody body;
  EXPECT_EQ(body.RecordCount(), 0);
  EXPECT_TRUE(body.Append("|*|a|*|,1\r\n"));
  EXPECT_TRUE(body.Append("|*|b|*||*|\r\n"));  // a marker as text becomes a quote too
  EXPECT_EQ(body.RecordCount(), 2);
  // The second record's three markers became three quotes. ToString joins the records with nothing
  // between them.
  EXPECT_EQ(body.ToString(), "\"a\",1\r\n\"b\"\"\r\n");
  std::vector<std::string> records;
  // The callback returns true, and both records arrive in the order they were appended.
  body.ForEachRecord([&](std::string_view record) {
    records.emplace_back(record);
    return true;
  });
  EXPECT_EQ(records, (std::vector<std::string>{"\"a\",1\r\n", "\"b\"\"\r\n"}));
  body.Clear();
  EXPECT_EQ(body.RecordCount(), 0);
  EXPECT_EQ(body.ToString(), "");
}

TEST(PackageBodyTest, AReplacedRecordKeepsItsPlace) {
  PackageBody body;
  body.Append("|*|a|*|\r\n");
  body.Append("|*|b|*|\r\n");
  body.Append("|*|c|*|\r\n");
  // Longer and shorter than what it replaces; replaced twice.
  EXPECT_TRUE(body.Replace(1, "|*|bbbb|*|\r\n"));
  EXPECT_TRUE(body.Replace(0, "|*||*|\r\n"));
  EXPECT_TRUE(body.Replace(1, "|*|B|*|\r\n"));
  // Index 3 is one past the last record and -1 is below the first. Both are refused and change
  // nothing.
  EXPECT_FALSE(body.Replace(3, "x"));
  EXPECT_FALSE(body.Replace(-1, "x"));
  EXPECT_EQ(body.RecordCount(), 3);
  EXPECT_EQ(body.ToString(), "\"\"\r\n\"B\"\r\n\"c\"\r\n");
  // A record appended after the replacements comes last, so the replaced records kept their
  // places. With no markers, it is stored as it is.
  body.Append("d\r\n");
  EXPECT_EQ(body.ToString(), "\"\"\r\n\"B\"\r\n\"c\"\r\nd\r\n");
}

TEST(PackageBodyTest, FinalRecordsKeepTheirMarkersAndAreReadByIndex) {
  PackageBody body;
  EXPECT_TRUE(body.Append("|*|a|*|\r\n"));
  // The final record keeps its |*| as text. The Replace of record 0 leaves it alone.
  EXPECT_TRUE(body.AppendFinal("\"|*|\"\r\n"));
  EXPECT_TRUE(body.Replace(0, "|*|A|*|\r\n"));
  std::string record = "unchanged";
  EXPECT_TRUE(body.ReadRecord(1, record));
  EXPECT_EQ(record, "\"|*|\"\r\n");
  EXPECT_TRUE(body.ReadRecord(0, record));
  EXPECT_EQ(record, "\"A\"\r\n");
  // Indexes outside 0..RecordCount()-1 are refused.
  EXPECT_FALSE(body.ReadRecord(2, record));
  EXPECT_FALSE(body.ReadRecord(-1, record));
  EXPECT_EQ(body.ToString(), "\"A\"\r\n\"|*|\"\r\n");
}

TEST(PackageBodyTest, LargeBodiesRoundTrip) {
  PackageBody body;
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    // Each record is 100000 copies of one letter, then |*| and CR LF. Its expected form swaps
    // those last five bytes for a quote and CR LF.
    const std::string record = std::string(100000, static_cast<char>('a' + i % 26)) + "|*|\r\n";
    body.Append(record);
    expected += record.substr(0, record.size() - 5) + "\"\r\n";
  }
  EXPECT_EQ(body.ToString(), expected);
}

}  // namespace
}  // namespace marrowfin::package
