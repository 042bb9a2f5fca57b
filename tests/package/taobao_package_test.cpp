/*
 * Tests the fixed GBK header of a package, the 48-field layout of one offer record with its "|*|"
 * text markers, and whole package writes. A body appended through PackageBody turns each marker
 * pair into quotes, which SplitCsv later reads back. The write tests check that a new file
 * replaces an earlier one, and that a failure from a missing folder, an empty path, a folder in
 * the way or a file-size limit leaves the earlier file and no other name.
 */
#include "package/taobao_package.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/package_body.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::package {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::SplitCsv;
using testing::TempFolder;

TEST(TaobaoPackageTest, HeaderIsTheFixedThreeLines) {
  const std::string& header = TaobaoPackageHeader();
  // The size is counted in GBK bytes, before the conversion to UTF-8 below.
  EXPECT_EQ(header.size(), 1003u);
  const std::string utf8 = text::GbkToUtf8(header);
  const std::size_t first = utf8.find("\r\n");
  // The header has exactly three CRLF-ended lines; first and second are the ends of lines one and
  // two.
  const std::size_t second = utf8.find("\r\n", first + 2);
  ASSERT_NE(second, std::string::npos);
  // "version 1.00" plus 47 commas makes 48 fields, one per column.
  EXPECT_EQ(utf8.substr(0, first), "version 1.00" + std::string(47, ','));
  const std::vector<std::string> names = SplitCsv(utf8.substr(first + 2, second - first - 2));
  const std::vector<std::string> captions =
      SplitCsv(utf8.substr(second + 2, utf8.size() - second - 4));
  ASSERT_EQ(names.size(), 48u);
  ASSERT_EQ(captions.size(), 48u);
  const std::pair<int, const char*> someNames[] = {
      {0, "title"},         {13, "ems_fee"}, {20, "description"},
      {28, "picture"},      {36, "num_id"},  {41, "is_lighting_consigment"},
      {47, "wireless_desc"}};
  for (const auto& [index, name] : someNames)
    EXPECT_EQ(names[static_cast<std::size_t>(index)], name);
  EXPECT_EQ(captions[0], "宝贝名称");
  EXPECT_EQ(captions[13], "EMS");
  EXPECT_EQ(captions[32], "用户输入名-值对");
  EXPECT_EQ(captions[47], "无线详情");
  EXPECT_EQ(utf8.substr(utf8.size() - 2), "\r\n");
}

TEST(TaobaoPackageTest, RecordFieldsAndMarkers) {
  OfferRecord record;
  record.title = "T";
  record.retailPrice = "25.00";
  record.amount = "5000";
  record.description = "d\"\"q";
  record.pictureField = "abc:1:0:|;";
  record.offerId = "1039";
  record.productUnitWeight = "0.25";
  const std::string m = "|*|";
  // Text fields are wrapped in markers, an unset text field is two adjacent markers, and numeric
  // fields are bare. For example, the amount "5000" stays unquoted, while the title "T" becomes
  // "|*|T|*|".
  const std::string expected =
      m + "T" + m + ",," + m + m + ",1," + m + m + "," + m + m + ",1,25.00,0,5000,,,,,,0,,1,0," +
      m + m + "," + m + "d\"\"q" + m + "," + m + m + ",0,0," + m + m + ",,,0," + m + "abc:1:0:|;" +
      m + "," + m + m + "," + m + ";" + m + "," + m + m + "," + m + m + "," + m + m + "," + m + m +
      ",0,1039,0,2,,1,0,0,,"
      "" +
      m + m + ",,0.25," + m + m + "\r\n";
  EXPECT_EQ(FormatTaobaoRecord(record), expected);
}

TEST(TaobaoPackageTest, RecordHasFortyEightFieldsWhateverTheDescriptionHolds) {
  OfferRecord record;
  record.title = "t";
  // The description holds a full-width comma and quotes already doubled for CSV. After Append and
  // SplitCsv, each "" pair becomes one quote: b""c""""d reads back as b"c""d, and the comma does
  // not split the field.
  record.description = text::Utf8ToGbk("a，b\"\"c\"\"\"\"d");
  PackageBody body;
  ASSERT_TRUE(body.Append(FormatTaobaoRecord(record)));
  std::string line = body.ToString();
  ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
  // The CRLF is cut before splitting, so the last field does not carry the line end.
  line.resize(line.size() - 2);
  const std::vector<std::string> fields = SplitCsv(line);
  ASSERT_EQ(fields.size(), 48u);
  EXPECT_EQ(fields[20], text::Utf8ToGbk("a，b\"c\"\"d"));
  // Field 30 holds ";" even when nothing sets it, as the marked ";" in the expected record above
  // shows.
  EXPECT_EQ(fields[30], ";");
}

TEST(TaobaoPackageTest, EmptyValuesGiveEmptyFields) {
  OfferRecord record;
  record.title = "t";
  PackageBody body;
  body.Append(FormatTaobaoRecord(record));
  std::string line = body.ToString();
  const std::vector<std::string> fields = SplitCsv(line.substr(0, line.size() - 2));
  ASSERT_EQ(fields.size(), 48u);
  // These columns stay empty when the record sets only its title, so they must not come out as
  // markers or zeros.
  for (std::size_t index : {7u, 9u, 36u, 46u}) EXPECT_EQ(fields[index], "") << index;
}

TEST(WriteTaobaoPackageTest, WritesHeaderAndRecordsAndReplacesAnEarlierFile) {
  TempFolder dir("marrowfin-pkg");
  const fs::path path = dir.path() / "aliT1.csv";
  PackageBody body;
  body.Append("|*|x|*|\r\n");
  ASSERT_TRUE(WriteTaobaoPackage(body, path));
  // Append turned the marker pair into quotes, so the file is the header followed by the single
  // line "x" in quotes.
  EXPECT_EQ(ReadFile(path), TaobaoPackageHeader() + "\"x\"\r\n");
  PackageBody empty;
  ASSERT_TRUE(WriteTaobaoPackage(empty, path));
  EXPECT_EQ(ReadFile(path), TaobaoPackageHeader());
  // A second write replaces the first: an empty body leaves only the header, and the folder still
  // holds one entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteTaobaoPackageTest, AFailedWriteLeavesNothingBehind) {
  TempFolder dir("marrowfin-pkg");
  PackageBody body;
  body.Append("r\r\n");
  // A missing parent folder and an empty path must both fail rather than create anything.
  EXPECT_FALSE(WriteTaobaoPackage(body, dir.path() / "missing" / "p.csv"));
  EXPECT_FALSE(WriteTaobaoPackage(body, fs::path()));
  // A folder in the way: the rename fails and the folder and its content stay.
  const fs::path blocked = dir.path() / "blocked.csv";
  fs::create_directory(blocked);
  std::ofstream(blocked / "keep") << "k";
  // The rename onto a directory fails. The directory's content and the folder's single entry show
  // that neither the old entry nor a temporary file was disturbed.
  EXPECT_FALSE(WriteTaobaoPackage(body, blocked));
  EXPECT_EQ(ReadFile(blocked / "keep"), "k");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteTaobaoPackageTest, AFailedWriteKeepsThePreviousPackage) {
  TempFolder dir("marrowfin-pkg");
  const fs::path path = dir.path() / "p.csv";
  std::ofstream(path, std::ios::binary) << "previous";
  PackageBody body;
  body.Append(std::string(64 * 1024, 'r') + "\r\n");
  // A file-size limit makes the write fail half-way, as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limited = old;
  // A 4096-byte limit is far below the 64 KiB record, so the write fails part way, as on a full
  // disk.
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The previous limit is restored right after the call, before any assertion, so later tests
  // write without it.
  const bool written = WriteTaobaoPackage(body, path);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(path), "previous");
  // Only p.csv remains, still holding "previous".
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace marrowfin::package
