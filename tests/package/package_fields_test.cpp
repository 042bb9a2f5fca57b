#include "package/package_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "package/assistant_package.h"
#include "package/package_body.h"

namespace marrowfin::package {
namespace {

// A strict reader of one record (RFC 4180, any separator): its fields, or nothing when the
// record is not well formed or does not end in CR LF.
std::optional<std::vector<std::string>> ReadRecord(const std::string& record, char separator) {
  std::vector<std::string> fields(1);
  bool start = true, quoted = false, closed = false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (quoted) {
      if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
        closed = true;
      } else {
        fields.back() += c;
      }
      continue;
    }
    if (c == separator) {
      fields.emplace_back();
      start = true;
      closed = false;
      continue;
    }
    if (c == '\r' && i + 2 == record.size() && record[i + 1] == '\n') return fields;
    if (closed || c == '\r' || c == '\n' || (c == '"' && !start)) return std::nullopt;
    if (c == '"') {
      quoted = true;
    } else {
      fields.back() += c;
    }
    start = false;
  }
  return std::nullopt;
}

// What the package file holds for the fields: the record appended to a package body, where the
// markers become quotes.
std::string Written(const std::vector<std::string>& fields, char separator) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) record += separator;
    record += fields[i];
  }
  PackageBody body;
  EXPECT_TRUE(body.Append(record + "\r\n"));
  return body.ToString();
}

TEST(PackageFieldsTest, OrdinaryValuesKeepTheMarkerForm) {
  EXPECT_EQ(QuotedField("T"), "|*|T|*|");
  EXPECT_EQ(QuotedField(""), "|*||*|");
  EXPECT_EQ(QuotedField("a\"\"b", true), "|*|a\"\"b|*|");
  EXPECT_EQ(PlainField("25.00", ','), "25.00");
  EXPECT_EQ(PlainField("", '\t'), "");
}

TEST(PackageFieldsTest, EveryValueReadsBackAsOneField) {
  const std::string lead = "\x81";
  struct Case {
    std::string value;
    bool quotesDoubled;
    std::string read;  // what a reader must find
  } quoted[] = {
      {"a\"b", false, "a\"b"},
      {"a\"\"b", true, "a\"b"},
      {"odd\"run", true, "odd\"run"},
      {"x|*|y", true, "x\"y"},
      {"x|*|y", false, "x\"y"},
      {"|*|", true, "\""},
      {"end|*", true, "end|*"},
      {"end|", true, "end|"},
      {"*|start", true, "*|start"},
      {"|*|*|", true, "\"*|"},
      {"a,b\tc\r\nd", true, "a,b\tc\r\nd"},
      {"half" + lead, true, "half" + lead},
      // "\x81|" is one character whose second byte is a bar: no marker begins inside it
      {lead + "|*|", true, lead + "|*|"},
      {lead + "||*|", true, lead + "|\""},
  };
  for (const Case& c : quoted) {
    for (char separator : {',', '\t'}) {
      const std::string file =
          Written({"1", QuotedField(c.value, c.quotesDoubled), "2"}, separator);
      const auto fields = ReadRecord(file, separator);
      ASSERT_TRUE(fields.has_value()) << c.value << " -> " << file;
      ASSERT_EQ(fields->size(), 3u) << c.value << " -> " << file;
      EXPECT_EQ((*fields)[1], c.read) << c.value;
      EXPECT_EQ((*fields)[2], "2");
    }
  }
  for (const std::string value : {"1,000", "1\t000", "a\"b", "x|*|y", "l\r\nf", "plain"}) {
    for (char separator : {',', '\t'}) {
      const std::string file = Written({PlainField(value, separator), "2"}, separator);
      const auto fields = ReadRecord(file, separator);
      ASSERT_TRUE(fields.has_value()) << value << " -> " << file;
      ASSERT_EQ(fields->size(), 2u) << value;
      EXPECT_EQ((*fields)[0], value == "x|*|y" ? "x\"y" : value);
    }
  }
}

// A character whose second byte is a bar (東 96 7C, 億 83 7C, 縷 BF 7C) followed by "*|" holds no
// marker: the record is read by characters when its markers become quotes.
TEST(PackageFieldsTest, ACharacterEndingInABarIsNeverTakenForHalfAMarker) {
  const std::string east = "\x96|";      // 東
  const std::string hundredM = "\x83|";  // 億
  const std::string thread = "\xBF|";    // 縷
  struct Case {
    std::string value;
    std::string read;
  } cases[] = {
      {east + "*|", east + "*|"},
      {"x" + hundredM + "*|y", "x" + hundredM + "*|y"},
      // the bar after "*" begins a character: that one is a marker
      {thread + "*|*|", thread + "*\""},
      {east + "*|" + east + "*|", east + "*|" + east + "*|"},
      // a real marker after such a character still stands for a quote
      {east + "|*|", east + "\""},
      {"\x80|*|", "\x80\""},  // 0x80, the euro sign, is one byte
  };
  for (const Case& c : cases) {
    for (bool quotesDoubled : {false, true}) {
      for (char separator : {',', '\t'}) {
        const std::string file =
            Written({"1", QuotedField(c.value, quotesDoubled), "2"}, separator);
        const auto fields = ReadRecord(file, separator);
        ASSERT_TRUE(fields.has_value()) << c.value << " -> " << file;
        ASSERT_EQ(fields->size(), 3u) << c.value << " -> " << file;
        EXPECT_EQ((*fields)[1], c.read) << c.value << " -> " << file;
      }
    }
  }
}

// The Business Assistant's price ranges arrive enclosed in their own quotes.
TEST(PackageFieldsTest, TheAssistantsPriceRangesReadBackAsOneField) {
  struct Case {
    std::string priceRangeText;
    std::string read;
  } cases[] = {
      {"\"1:9.00`\"", "1:9.00`"},
      {"", ""},
      {"\"\"", ""},
      {"\"1:9\"00`\"", "1:9\"00`"},
      {"\"1:9\t00`\"", "1:9\t00`"},
      {"\"1:\"\t9`\"", "1:\"\t9`"},
      {"\"1:|*|9`\"", "1:\"9`"},
      {"\"1:9\r\n`\"", "1:9\r\n`"},
      {"\"1:9|\"", "1:9|"},
      {"1:9\"`", "1:9\"`"},  // without quotes of its own
  };
  for (const Case& c : cases) {
    OfferRecord record;
    record.offerId = "1";
    record.priceRangeText = c.priceRangeText;
    PackageBody body;
    ASSERT_TRUE(body.Append(FormatAssistantRecord(record)));
    const auto fields = ReadRecord(body.ToString(), '\t');
    ASSERT_TRUE(fields.has_value()) << c.priceRangeText << " -> " << body.ToString();
    ASSERT_EQ(fields->size(), 25u) << c.priceRangeText << " -> " << body.ToString();
    EXPECT_EQ((*fields)[16], c.read) << c.priceRangeText;
    EXPECT_EQ((*fields)[17], "0") << c.priceRangeText;
  }
}

}  // namespace
}  // namespace marrowfin::package
