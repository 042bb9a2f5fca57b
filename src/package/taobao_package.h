#pragma once
// The Taobao Assistant 5.x package: a GBK comma-separated file with a fixed three-line header
// and one 48-field record per item.
//
// Thread safety: pure functions; WriteTaobaoPackage reads a body the caller keeps still.

#include <filesystem>
#include <string_view>
#include <vector>

#include "package/offer_record.h"
#include "package/package_body.h"
#include "package/package_reader.h"
#include "text/text.h"

namespace marrowfin::package {

/// The fixed header, built from the column table: "version 1.00" and 47 commas, the 48 column
/// names, the 48 captions, each line ending in "\r\n" (1003 bytes of GBK).
const text::Text& TaobaoPackageHeader();

/// The item's record with "|*|" for every enclosing double quote, ending in "\r\n". Values are
/// written as they stand (the description arrives with its commas and quotes made safe).
text::Text FormatTaobaoRecord(const OfferRecord& record);

/// Writes the header and body to path in one step; false when the file could not be written
/// (a previous file at path is then left as it was).
bool WriteTaobaoPackage(const PackageBody& body, const std::filesystem::path& path);

/// How the file lays out its records, for reading them back.
const PackageLayout& TaobaoPackageLayout();

/// Reads the package at path as WriteTaobaoPackage writes it: its records into body and the
/// value of each record's num_id field into offerIds (see ReadPackageRecords).
PackageReadResult ReadTaobaoPackage(const std::filesystem::path& path, PackageBody& body,
                                    std::vector<text::Text>& offerIds);

}  // namespace marrowfin::package
