#include "package/package_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::package {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

constexpr PackageKind kBothKinds[] = {PackageKind::kTaobaoAssistant,
                                      PackageKind::kBusinessAssistant};

// Items whose values put quotes, separators, line breaks, markers and GBK characters wherever
// the writers let them stand; their records are appended to body (as a run does) and their offer
// ids returned.
std::vector<text::Text> AppendTrickyRecords(PackageKind kind, PackageBody& body) {
  const PackageFormat& format = FormatOf(kind);
  std::vector<OfferRecord> items(6);
  // First, a description long enough for its record to span the reader's blocks of 64 KiB: the
  // line end of this record falls across the first boundary (CR the last unit of the first
  // block).
  items[0].offerId = "6";
  PackageBody probe;
  probe.Append(format.formatRecord(items[0]));
  const std::size_t unitSize = kind == PackageKind::kBusinessAssistant ? 2 : 1;
  items[0].description = std::string(65536 / unitSize + 1 - probe.ToString().size(), 'x');
  items[1].offerId = "610947572360";
  items[1].title = text::Utf8ToGbk("红色 T恤, \"加厚\"\t|*|款");
  items[1].amount = "5,000";
  items[1].retailPrice = "25.00";
  items[1].description = text::Utf8ToGbk("<p>描述，\"\"q\"\"\ta|*|b</p>");
  items[1].pictureField = "abc:1:0:|;";
  items[1].featureMap = "{\"\"1\"\":\"\"a\"\"}";
  items[1].priceRangeText = "\"1:2.5`\"";
  // Every value empty but the id: empty unquoted and empty quoted fields.
  items[2].offerId = "2";
  // A line break inside a quoted field is no record end; a title ending in a bar or "|*" is
  // closed by a plain quote.
  items[3].offerId = "3";
  items[3].title = "two\r\nlines|";
  items[3].description = "ends|*";
  items[3].productUnitWeight = "0.5\r\n";
  // "東" ends in the byte of a bar: with "*|" after it, it holds no marker.
  items[4].offerId = "4";
  items[4].title = text::Utf8ToGbk("東*|東|*東");
  // An id with the separator of either format is written quoted and read back without quotes.
  items[5].offerId = "5,\t\"5\"";
  items[5].title = "odd id";

  std::vector<text::Text> ids;
  for (const OfferRecord& item : items) {
    EXPECT_TRUE(body.Append(format.formatRecord(item)));
    ids.push_back(item.offerId);
  }
  return ids;
}

class PackageReaderTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-reader"};
  const fs::path folder = m_temp.path();
};

TEST_F(PackageReaderTest, WhatIsReadBackWritesTheSameFile) {
  for (const PackageKind kind : kBothKinds) {
    const PackageFormat& format = FormatOf(kind);
    SCOPED_TRACE(format.cliName);
    PackageBody written;
    const std::vector<text::Text> ids = AppendTrickyRecords(kind, written);
    ASSERT_TRUE(format.writePackage(written, folder / "first.csv"));

    PackageBody read;
    std::vector<text::Text> readIds{"left from before"};
    const PackageReadResult result = format.readPackage(folder / "first.csv", read, readIds);
    ASSERT_TRUE(result) << result.problem;
    EXPECT_EQ(readIds, ids);
    EXPECT_EQ(read.ToString(), written.ToString());
    ASSERT_TRUE(format.writePackage(read, folder / "again.csv"));
    EXPECT_EQ(ReadFile(folder / "again.csv"), ReadFile(folder / "first.csv"));

    // A package without records reads as one.
    ASSERT_TRUE(format.writePackage(PackageBody(), folder / "empty.csv"));
    ASSERT_TRUE(format.readPackage(folder / "empty.csv", read, readIds));
    EXPECT_EQ(read.RecordCount(), 0);
    EXPECT_TRUE(readIds.empty());
  }
}

TEST_F(PackageReaderTest, StrayBytesReadBackAsTheFileHoldsThem) {
  OfferRecord item;
  item.offerId = "7";
  item.title = "lone\x81";
  item.description = "\xFF\x80";
  for (const PackageKind kind : kBothKinds) {
    const PackageFormat& format = FormatOf(kind);
    SCOPED_TRACE(format.cliName);
    PackageBody written;
    ASSERT_TRUE(written.Append(format.formatRecord(item)));
    ASSERT_TRUE(format.writePackage(written, folder / "first.csv"));
    PackageBody read;
    std::vector<text::Text> ids;
    ASSERT_TRUE(format.readPackage(folder / "first.csv", read, ids));
    ASSERT_TRUE(format.writePackage(read, folder / "again.csv"));
    EXPECT_EQ(ReadFile(folder / "again.csv"), ReadFile(folder / "first.csv"));
    EXPECT_EQ(ids, std::vector<text::Text>{"7"});
    // GBK bytes are kept as they were; the UTF-16 file held "?" for each stray byte.
    const std::string record = read.ToString();
    EXPECT_EQ(record.find("lone\x81") != std::string::npos, kind == PackageKind::kTaobaoAssistant)
        << record;
    EXPECT_EQ(record.find("\"lone?\"") != std::string::npos,
              kind == PackageKind::kBusinessAssistant)
        << record;
  }
}

TEST_F(PackageReaderTest, AFileThatIsNotAWholePackageOfTheKindIsNamedSo) {
  std::string taobao;
  std::string assistant;
  for (const PackageKind kind : kBothKinds) {
    const PackageFormat& format = FormatOf(kind);
    PackageBody body;
    OfferRecord item;
    item.offerId = "1";
    item.title = "t";
    body.Append(format.formatRecord(item));
    ASSERT_TRUE(format.writePackage(body, folder / "sample.csv"));
    (kind == PackageKind::kTaobaoAssistant ? taobao : assistant) = ReadFile(folder / "sample.csv");
  }
  const std::string taobaoHeader = FormatOf(PackageKind::kTaobaoAssistant).header();
  const std::size_t at = taobaoHeader.size();  // where the first record begins
  ASSERT_EQ(taobao.substr(at, 3), "\"t\"");
  // The record without its last field (an empty quoted one).
  ASSERT_TRUE(taobao.ends_with(",\"\"\r\n"));
  const std::string recordless = taobao.substr(0, taobao.size() - 5) + "\r\n";

  enum class Content { kBytes, kNothing, kFolder };
  struct Case {
    const char* what;
    PackageKind kind;
    Content content;
    std::string bytes;
    PackageReadStatus status;
    std::string problem;
  };
  const auto taobaoKind = PackageKind::kTaobaoAssistant;
  const auto assistantKind = PackageKind::kBusinessAssistant;
  const Case cases[] = {
      {"no file", taobaoKind, Content::kNothing, "", PackageReadStatus::kNoFile, ""},
      {"a folder", taobaoKind, Content::kFolder, "", PackageReadStatus::kCannotRead, "not a file"},
      {"the other kind", taobaoKind, Content::kBytes, assistant, PackageReadStatus::kNotThisKind,
       "the header differs from this kind's at byte 0"},
      {"the other kind", assistantKind, Content::kBytes, taobao, PackageReadStatus::kNotThisKind,
       "at byte 0"},
      {"another header", taobaoKind, Content::kBytes, "version 1.01" + taobao.substr(12),
       PackageReadStatus::kNotThisKind, "at byte 11"},
      {"empty", taobaoKind, Content::kBytes, "", PackageReadStatus::kDamaged, "the file is empty"},
      {"torn in the header", assistantKind, Content::kBytes, assistant.substr(0, 500),
       PackageReadStatus::kDamaged, "ends inside the header, at byte 500"},
      {"torn in a quoted field", taobaoKind, Content::kBytes, taobao.substr(0, at + 2),
       PackageReadStatus::kDamaged,
       "ends inside a quoted field that opens at byte " + std::to_string(at)},
      {"torn after a field", taobaoKind, Content::kBytes, taobao.substr(0, taobao.size() - 1),
       PackageReadStatus::kDamaged,
       "ends inside record 1 (from byte " + std::to_string(at) + "), which lacks its CR LF"},
      {"without its closing NUL", assistantKind, Content::kBytes,
       assistant.substr(0, assistant.size() - 2), PackageReadStatus::kDamaged,
       "does not end in the bytes that close a package"},
      {"a field short", taobaoKind, Content::kBytes, recordless, PackageReadStatus::kDamaged,
       "record 1 (from byte " + std::to_string(at) + ") has 47 fields, not 48"},
      {"text after a closing quote", taobaoKind, Content::kBytes,
       taobao + "\"x\"y" + taobao.substr(at + 3), PackageReadStatus::kDamaged,
       "record 2 (from byte " + std::to_string(taobao.size()) + "), field 1: text after its "},
      {"a lone line end", taobaoKind, Content::kBytes, taobao + "a\nb" + taobao.substr(at + 3),
       PackageReadStatus::kDamaged,
       "record 2 (from byte " + std::to_string(taobao.size()) +
           "), field 1: a line break outside quotes"},
      {"a stray quote", taobaoKind, Content::kBytes, taobao + "a\"\"" + taobao.substr(at + 3),
       PackageReadStatus::kDamaged, "field 1: a quote in an unquoted field"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = folder / ("case" + std::to_string(++number) + ".csv");
    if (c.content == Content::kBytes) {
      ASSERT_TRUE(WriteFile(path, c.bytes));
    } else if (c.content == Content::kFolder) {
      fs::create_directory(path);
    }
    PackageBody body;
    body.Append("earlier\r\n");
    std::vector<text::Text> ids{"earlier"};
    const PackageReadResult result = FormatOf(c.kind).readPackage(path, body, ids);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
    EXPECT_EQ(c.problem.empty(), result.problem.empty()) << result.problem;
    EXPECT_EQ(body.RecordCount(), 0);
    EXPECT_TRUE(ids.empty());
  }
}

}  // namespace
}  // namespace marrowfin::package
