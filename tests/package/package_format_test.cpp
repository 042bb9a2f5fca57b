/*
 * Tests the table of package formats. Each PackageFormat row ties a PackageKind to its header,
 * record formatter, settings number, command-line name and picture extension. FormatOf and
 * FindFormatByCliName look rows up. HeaderLines splits a header into lines so that its column
 * count can be compared with the field count of a formatted record. The last tests map the
 * settings file's package type number to a kind and back, through a saved and reloaded settings
 * file.
 */
#include "package/package_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "package/assistant_package.h"
#include "package/package_columns.h"
#include "package/taobao_package.h"
#include "settings/settings.h"
#include "support/expected_texts.h"
#include "support/temp_folder.h"
#include "text/gbk.h"
#include "text/ini_file.h"

namespace marrowfin::package {
namespace {

namespace fs = std::filesystem;
using testing::SplitCsv;
using testing::TaobaoHeader;

// The lines of a header in GBK (a UTF-16LE header with its byte order mark is converted first).
std::vector<std::string> HeaderLines(const std::string& header) {
  // A header without the byte order mark is taken as GBK already.
  std::string gbk = header;
  if (header.starts_with("\xFF\xFE")) {
    std::u16string units;
    // Units are read two bytes at a time, low byte first, after the mark. The i + 1 bound drops an
    // odd trailing byte.
    for (std::size_t i = 2; i + 1 < header.size(); i += 2)
      units += static_cast<char16_t>(static_cast<unsigned char>(header[i]) |
                                     static_cast<unsigned char>(header[i + 1]) << 8);
    gbk = text::Utf16ToGbk(units);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text ended by LF becomes a line, with a CR before the LF removed. For example, "a\r\nb\n"
  // gives {"a", "b"}, and text after the last LF is dropped.
  for (std::size_t end; (end = gbk.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = gbk.substr(start, end - start);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A record whose every value is set, with separators, quotes and markers where they may stand.
OfferRecord FullRecord() {
  OfferRecord record;
  record.offerId = "1039";
  // The title holds a comma, a TAB, quotes and a marker, and the amount a comma. A count that
  // split inside quoted values would come out too high.
  record.title = text::Utf8ToGbk("标题, \"引号\"\t|*|");
  record.amount = "5,000";
  record.productUnitWeight = "0.25";
  record.retailPrice = "25.00";
  record.description = text::Utf8ToGbk("描述，\"\"q\"\"\t");
  record.pictureField = "abc:1:0:|;";
  record.featureMap = "{\"\"1\"\":\"\"a\"\"}";
  // The price ranges come with quotes of their own.
  record.priceRangeText = "\"1:2.5`\"";
  record.skuList = "[{\"\"x\"\":1},]";
  record.skuPictureMap = "{\"\"3216\"\":[]}";
  record.amountOnSale = "7";
  record.postCategryId = "123";
  record.sendGoodsId = "9";
  record.freightTemplateId = "8";
  record.termOfferProcess = "30";
  return record;
}

TEST(PackageFormatTest, TheTaobaoHeaderFromTheColumnTableIsTheOldHeader) {
  EXPECT_EQ(TaobaoHeader().size(), 1003u);
  EXPECT_EQ(TaobaoPackageHeader(), TaobaoHeader());
}

TEST(PackageFormatTest, ARecordHasAsManyFieldsAsItsHeaderHasColumns) {
  struct Case {
    PackageKind kind;
    char separator;
    std::size_t columns;
  };
  // The comma-separated kind has 48 columns and the tab-separated kind 25.
  const Case cases[] = {{PackageKind::kTaobaoAssistant, ',', 48},
                        {PackageKind::kBusinessAssistant, '\t', 25}};
  for (const Case& c : cases) {
    const PackageFormat& format = FormatOf(c.kind);
    const std::vector<std::string> lines = HeaderLines(format.header());
    // The second header line holds the column names and the third their captions.
    ASSERT_EQ(lines.size(), 3u) << format.cliName;
    const std::vector<std::string> names = SplitCsv(lines[1], c.separator);
    const std::vector<std::string> captions = SplitCsv(lines[2], c.separator);
    EXPECT_EQ(names.size(), c.columns) << format.cliName;
    EXPECT_EQ(captions.size(), c.columns) << format.cliName;

    PackageBody body;
    ASSERT_TRUE(body.Append(format.formatRecord(FullRecord())));
    std::string record = body.ToString();
    ASSERT_TRUE(record.ends_with("\r\n"));
    // CR LF is cut off so the last field carries no line end.
    record.resize(record.size() - 2);
    // The counts match only if separators inside quoted values are not taken as field breaks.
    EXPECT_EQ(SplitCsv(record, c.separator).size(), names.size()) << format.cliName;
  }
}

TEST(PackageFormatTest, EveryKindHasOneRowAndTheRowsDoNotShareTheirNames) {
  std::set<int> settingValues;
  std::set<std::string_view> cliNames;
  std::set<std::string_view> extensions;
  for (const PackageFormat& format : PackageFormats()) {
    // Each row is the very object that FormatOf and FindFormatByCliName return for its own keys,
    // compared by address.
    EXPECT_EQ(&FormatOf(format.kind), &format);
    EXPECT_EQ(FindFormatByCliName(format.cliName), &format);
    settingValues.insert(format.settingValue);
    cliNames.insert(format.cliName);
    extensions.insert(format.pictureExtension);
  }
  const std::size_t rows = PackageFormats().size();
  // A set drops duplicates, so equal sizes show that no two rows share a setting number, name or
  // extension.
  EXPECT_EQ(settingValues.size(), rows);
  EXPECT_EQ(cliNames.size(), rows);
  EXPECT_EQ(extensions.size(), rows);
  // A name not in the table, the empty one included, gives nullptr.
  EXPECT_EQ(FindFormatByCliName("csv"), nullptr);
  EXPECT_EQ(FindFormatByCliName(""), nullptr);

  const PackageFormat& taobao = FormatOf(PackageKind::kTaobaoAssistant);
  EXPECT_EQ(taobao.pictureExtension, ".tbi");
  EXPECT_TRUE(taobao.extractedFields.retailPrice);
  EXPECT_FALSE(taobao.extractedFields.businessAssistant);
  // header() returns the same object the package's own header function returns, compared by
  // address.
  EXPECT_EQ(&taobao.header(), &TaobaoPackageHeader());
  const PackageFormat& assistant = FormatOf(PackageKind::kBusinessAssistant);
  EXPECT_EQ(assistant.pictureExtension, ".ali");
  EXPECT_FALSE(assistant.extractedFields.retailPrice);
  EXPECT_TRUE(assistant.extractedFields.businessAssistant);
  EXPECT_EQ(&assistant.header(), &AssistantPackageHeader());
}

TEST(PackageKindSettingTest, TheSettingsNumbersMapToKindsAndBack) {
  struct Case {
    int packageType;
    PackageKind kind;
  };
  // Any number but the Business Assistant's counts as the default package, as the settings
  // file's own rule does.
  const Case cases[] = {{settings::kBusinessAssistantPackage, PackageKind::kBusinessAssistant},
                        {settings::kTaobaoAssistantPackage, PackageKind::kTaobaoAssistant},
                        {0, PackageKind::kTaobaoAssistant},
                        {9, PackageKind::kTaobaoAssistant}};
  for (const Case& c : cases)
    EXPECT_EQ(PackageKindFromSetting(c.packageType), c.kind) << c.packageType;
  EXPECT_EQ(PackageTypeSetting(PackageKind::kBusinessAssistant), 4);
  EXPECT_EQ(PackageTypeSetting(PackageKind::kTaobaoAssistant), 5);
}

TEST(PackageKindSettingTest, TheKindRoundTripsThroughTheSettingsFile) {
  const testing::TempFolder temp("marrowfin-kind");
  const fs::path folder = temp.path() / "home";  // made by the first save
  for (const PackageFormat& format : PackageFormats()) {
    settings::Settings chosen;
    chosen.packageType = PackageTypeSetting(format.kind);
    ASSERT_EQ(settings::SaveSettings(folder, chosen), settings::SaveResult::kSaved);
    // The kind's number is written as text under key type in section SAVE.
    EXPECT_EQ(text::IniFile::Load(settings::SettingsPath(folder)).Get("SAVE", "type", ""),
              std::to_string(format.settingValue));
    // Loading the file back and mapping its number gives the kind that was saved.
    EXPECT_EQ(PackageKindFromSetting(settings::LoadSettings(folder).packageType), format.kind)
        << format.cliName;
  }
}

}  // namespace
}  // namespace marrowfin::package
