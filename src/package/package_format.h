#pragma once
// The package formats a run can write, in one table. For each format: the fields extraction must
// produce, the extension of its main picture files, its header, its record, its file writer and
// the reader of what that writer wrote, and the values by which the settings file, the
// configuration page and the command line name it. Everything that depends on which package is
// written looks it up here, so a new format is one new row (with its writer and reader) in
// package_format.cpp.
//
// The settings file keeps its own numbers for the package type (4, 5); they are turned into a
// PackageKind where the settings meet the run (PackageKindFromSetting, PackageTypeSetting) and
// nowhere else.
//
// Thread safety: the table is constant; every function may run on any thread.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/offer_record.h"
#include "package/package_body.h"
#include "package/package_kind.h"
#include "package/package_reader.h"
#include "text/text.h"

namespace marrowfin::package {

struct PackageFormat {
  PackageKind kind;
  /// The value of "type" in the section "SAVE" of the settings file.
  int settingValue;
  /// The value of the command line's --type.
  std::string_view cliName;
  /// The caption of the format's radio button on the configuration page (UTF-8).
  std::string_view optionCaption;
  /// The fields extraction fills for this format.
  ExtractedFields extractedFields;
  /// The run's price rule makes the format's price column (retailPrice); a format without it
  /// leaves its prices as the offer gives them.
  bool usesPriceRule = false;
  /// The extension of the main picture files, dot included.
  std::string_view pictureExtension;
  /// The fixed header bytes at the start of the file.
  const std::string& (*header)();
  /// The record of one item with field markers, ending in "\r\n".
  text::Text (*formatRecord)(const OfferRecord& record);
  /// Writes header and body to path in one step; false when it could not be written.
  bool (*writePackage)(const PackageBody& body, const std::filesystem::path& path);
  /// Reads a file writePackage wrote back into a body, with each record's offer id (see
  /// ReadPackageRecords for the outcomes).
  PackageReadResult (*readPackage)(const std::filesystem::path& path, PackageBody& body,
                                   std::vector<text::Text>& offerIds);
  /// How readPackage finds the records and their fields in the file.
  const PackageLayout& (*layout)();
};

/// Every format, in the order the configuration page offers them.
std::span<const PackageFormat> PackageFormats();

/// The row of kind.
const PackageFormat& FormatOf(PackageKind kind);

/// The kind of a settings-file package type: the format whose settingValue it is, the Taobao
/// Assistant package for any other value (0 before the settings are loaded included).
PackageKind PackageKindFromSetting(int packageType);

/// The settings-file package type of kind.
int PackageTypeSetting(PackageKind kind);

/// The format the command line calls name; null for an unknown name.
const PackageFormat* FindFormatByCliName(std::string_view name);

}  // namespace marrowfin::package
