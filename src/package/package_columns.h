#pragma once
// The columns of a package record, as one table per format: each column's name, its caption and
// where its value comes from. A format's header lines and its record are both built from its
// table, so the two cannot disagree on the number or order of the columns.
//
// Thread safety: the tables are constants; every function is pure.

#include <cstddef>
#include <span>
#include <string_view>

#include "package/offer_record.h"
#include "text/text.h"

namespace marrowfin::package {

/// Where a column's value comes from and how it is written into the record.
enum class ColumnValue {
  /// fixedText as it stands (a constant such as "0", or nothing at all).
  kFixed,
  /// fixedText between two field markers (an empty quoted field when fixedText is empty).
  kFixedQuoted,
  /// The record's field as an unquoted field (quoted only when it holds a separator or a quote).
  kPlain,
  /// The record's field as a quoted field, its quotes doubled.
  kQuoted,
  /// The record's field as a quoted field whose quotes arrive doubled already.
  kQuotedDoubled,
  /// The record's field carrying its own enclosing quotes, its inside protected like a quoted
  /// field's (a quote or separator inside cannot add a field).
  kSelfQuoted,
};

struct PackageColumn {
  /// The column name of the header's name line.
  std::string_view name;
  /// The column caption of the header's caption line (UTF-8 in the source, GBK in the file).
  std::string_view caption;
  ColumnValue value;
  /// The record field of every value but kFixed and kFixedQuoted.
  text::Text OfferRecord::*field = nullptr;
  /// The constant of kFixed and kFixedQuoted.
  std::string_view fixedText = {};
};

/// The 48 columns of the Taobao Assistant 5.x package.
std::span<const PackageColumn> TaobaoColumns();
/// The 25 columns of the Business Assistant package.
std::span<const PackageColumn> AssistantColumns();

/// The 0-based index of the column whose value is the record's field; columns.size() when no
/// column's is.
std::size_t ColumnOf(std::span<const PackageColumn> columns, text::Text OfferRecord::*field);

/// Two header lines in GBK: the column names joined by separator, then the captions joined by
/// separator, each line followed by lineEnd.
text::Text ColumnHeaderLines(std::span<const PackageColumn> columns, char separator,
                             std::string_view lineEnd);

/// The record of one item: each column's value joined by separator, field markers for the
/// enclosing quotes, "\r\n" at the end.
text::Text FormatColumns(std::span<const PackageColumn> columns, char separator,
                         const OfferRecord& record);

}  // namespace marrowfin::package
