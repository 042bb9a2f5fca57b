#pragma once
// Completing a package with a later run's records: a retry of the failed items of a package
// adds what it made to that package instead of replacing it with a package of those items alone.
//
// Records are matched by their offer id. The package keeps its order; a record made again takes
// the place of the one it supersedes, and an offer the package lacked comes at its end. A
// package holds one record per offer afterwards, whatever the two inputs held.
//
// Thread safety: MergePackageRecords reads two bodies the caller keeps still and fills a third.

#include <span>

#include "package/package_body.h"
#include "text/text.h"

namespace marrowfin::package {

/// The records of a body with the offer id of each: offerIds[i] is that of record i.
struct IdentifiedRecords {
  const PackageBody& body;
  std::span<const text::Text> offerIds;
};

/// What a merge made, for the log line that reports it.
struct PackageMergeCounts {
  /// False when a body could not be read, merged could not take a record, or a body's record
  /// count differs from its number of offer ids; merged is then empty.
  bool ok = false;
  /// Earlier records kept as they were.
  int kept = 0;
  /// Earlier records replaced in their place by a new record of their offer.
  int replaced = 0;
  /// New records of offers the earlier package lacked, appended.
  int added = 0;
  /// Records left out: an offer's later records in the earlier package, and new records that a
  /// newer record of the same offer supersedes.
  int dropped = 0;
};

/// Fills merged (emptied first) with the earlier records in their order, each one whose offer
/// has a new record replaced by the newest of them; then, in the order of their first record,
/// one record for each offer the earlier records lack (its newest). Of an offer the earlier
/// package holds twice, the first place is kept. A record with an empty offer id matches no
/// other: it is kept (earlier) or appended (new). Records are copied as they stand (final bytes).
/// merged must be a third body, neither of the two read.
PackageMergeCounts MergePackageRecords(IdentifiedRecords earlier, IdentifiedRecords fresh,
                                       PackageBody& merged);

}  // namespace marrowfin::package
