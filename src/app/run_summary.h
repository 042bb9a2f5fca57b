#pragma once
// RunSummary: what the summary of an ended run reports, kept as the last run's after the summary
// window has gone.
//
// Thread safety: a value.

#include <QString>

#include "pipeline/item_outcome.h"

namespace marrowfin::app {

struct RunSummary {
  int totalItems = 0;
  int succeededItems = 0;
  int failedItems = 0;
  /// Whether the package file was written.
  bool packageWritten = false;
  /// The package file the run wrote (or failed to write).
  QString packagePath;
  /// The records of the package when the run completed an earlier one; 0 when it did not.
  int mergedPackageRecords = 0;
  /// Items written without some of their main pictures.
  int lackingMainPictures = 0;
  /// What became of the description pictures of the package's records.
  pipeline::DescriptionPictureCounts descriptionPictures;
  /// The list of the failed items written beside the package; empty when none failed.
  QString failedListPath;
  /// A report about the package written beside it, opened with the package folder; empty while
  /// runs write none.
  QString reportPath;
};

}  // namespace marrowfin::app
