#pragma once
// Reading back a package file this program wrote: its records, each as the bytes a PackageBody
// holds for it (so that the format's writer, given them again, writes the same file), and the
// offer id each record carries. A retry of an earlier run's failed items completes that run's
// package with them instead of writing a package of the retried items alone.
//
// The reader accepts what the writers make and nothing looser: the format's exact header and
// trailer, records of the format's field count ending in CR LF, each field unquoted (no quote,
// separator or line break in it) or quoted (anything inside, a quote written twice). A file
// that breaks a rule is reported with the first place where it does, so that a package torn by
// a copy or a file of another program is never taken for a short package.
//
// Memory: the file is read in blocks and the records go to the body's spool, so a package of
// any size needs memory for its largest record and its offer ids only.
//
// Thread safety: every function may run on any thread; each touches only the file and the body
// it is given.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_body.h"
#include "text/text.h"

namespace marrowfin::package {

/// What a read of a package file found.
enum class PackageReadStatus {
  /// The whole file was read: every record is in the body.
  kRead,
  /// Nothing is at the path (a first run to it).
  kNoFile,
  /// Something is at the path but it could not be read (no permission, a folder, a read error,
  /// a spool that could not take the records).
  kCannotRead,
  /// The file does not begin with this format's header: a package of another kind, or no
  /// package at all.
  kNotThisKind,
  /// The header is right but what follows is not whole records of the format: a torn file (it
  /// ends inside a record or lacks its trailer) or records this program does not write.
  kDamaged,
};

/// The outcome of a read; true when the file was read whole.
struct PackageReadResult {
  PackageReadStatus status = PackageReadStatus::kRead;
  /// kCannotRead, kNotThisKind and kDamaged: what is wrong and where, in English for the log,
  /// e.g. "record 12 (from byte 40213) has 47 fields, not 48"; empty otherwise.
  std::string problem;

  explicit operator bool() const { return status == PackageReadStatus::kRead; }
};

/// How a format lays out its file, for ReadPackageRecords (each format's reader fills it in
/// from the values its writer uses).
struct PackageLayout {
  /// The fixed bytes before the first record.
  std::string_view header = {};
  /// The fixed bytes after the last record.
  std::string_view trailer = {};
  /// The byte between two fields (an ASCII character).
  char separator = ',';
  /// The number of fields of every record.
  std::size_t fieldCount = 0;
  /// The 0-based field that holds the offer id; a number past the fields gives every record an
  /// empty offer id.
  std::size_t offerIdField = 0;
  /// The file holds each record as UTF-16LE converted from its GBK bytes, instead of the GBK
  /// bytes themselves.
  bool utf16 = false;
  /// The 0-based fields of the main picture entries and of the description (a number past the
  /// fields: the format has none).
  std::size_t pictureField = kNoField;
  std::size_t descriptionField = kNoField;

  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
};

/// Reads the package file at path laid out as layout: on kRead, body holds its records in file
/// order (final bytes, "\r\n" included, in GBK) and offerIds[i] the offer id of record i (its
/// field's value, enclosing quotes removed and doubled quotes made single). On any other status
/// body and offerIds are left empty and the result says why. A UTF-16 record reads back as the
/// GBK its writer was given, except for bytes that were no GBK character: the writer made "?" of
/// them, and "?" is what comes back (the file written again is the same all the same).
PackageReadResult ReadPackageRecords(const std::filesystem::path& path, const PackageLayout& layout,
                                     PackageBody& body, std::vector<text::Text>& offerIds);

/// Splits a record (its final GBK bytes, "\r\n" last) into its fields as they stand, quotes
/// included, as the reader does; false (fields then undefined) when it is no well-formed record of
/// the separator.
bool SplitRecordFields(std::string_view record, char separator,
                       std::vector<std::string_view>& fields);

/// A field's value: an unquoted field as it stands, a quoted one without its enclosing quotes and
/// with each doubled quote made single.
text::Text FieldValue(std::string_view field);

}  // namespace marrowfin::package
