#pragma once
// The Alibaba Business Assistant package: a UTF-16LE text with a fixed header (byte order mark
// and three LF-ended lines), one 25-field tab-separated record per item ending in CR LF, and a
// closing UTF-16 NUL.
//
// Thread safety: pure functions; WriteAssistantPackage reads a body the caller keeps still.

#include <filesystem>
#include <string>
#include <vector>

#include "package/offer_record.h"
#include "package/package_body.h"
#include "package/package_reader.h"
#include "text/text.h"

namespace marrowfin::package {

/// The fixed header bytes, built from the column table: FF FE, then in UTF-16LE the application
/// line, the 25 column names and the 25 captions, tab-separated, each line ending in LF (1086
/// bytes).
const std::string& AssistantPackageHeader();

/// The item's record (GBK): the 25 fields joined by TAB, "|*|" for every enclosing double quote,
/// ending in "\r\n". Values are written as they stand; TABs inside them are not escaped.
text::Text FormatAssistantRecord(const OfferRecord& record);

/// Writes the header, the records converted to UTF-16LE and one UTF-16 NUL to path in one step;
/// false when the file could not be written (a previous file at path is then left as it was).
bool WriteAssistantPackage(const PackageBody& body, const std::filesystem::path& path);

/// How the file lays out its records, for reading them back.
const PackageLayout& AssistantPackageLayout();

/// Reads the package at path as WriteAssistantPackage writes it: its records, converted back to
/// GBK, into body and the value of each record's offerId field into offerIds (see
/// ReadPackageRecords).
PackageReadResult ReadAssistantPackage(const std::filesystem::path& path, PackageBody& body,
                                       std::vector<text::Text>& offerIds);

}  // namespace marrowfin::package
