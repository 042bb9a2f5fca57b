#pragma once
// RunOutcome: how a packaging run ended, as its completion step saw it; what the summary, the
// item table and the command line report (RunController::LastOutcome).
//
// Thread safety: a plain value, copied out of the run.

#include <vector>

#include "pipeline/item_outcome.h"
#include "text/text.h"

namespace marrowfin::pipeline {

/// How a completed run ended, as the completion step saw it.
struct RunOutcome {
  bool completed = false;  // the completion step ran (false after a stop)
  /// The run was ended because the marketplace did not answer for longer than the outage rules
  /// allow (completed is false; the journal is kept).
  bool outageEnded = false;
  /// The run was ended because a file of it could not be written for a reason no later write
  /// escapes (a full disk) or that the package cannot do without (its records): the folder or
  /// file concerned (GBK) and the errno; completed is false and the journal is kept, so that a
  /// continued run redoes the items in flight. Empty and 0 otherwise.
  text::Text unwritableFile;
  int writeError = 0;
  bool packageWritten = false;
  int totalItems = 0;
  int succeededItems = 0;
  int failedItems = 0;
  /// The records of the package written when the run completed the package at its path
  /// (mergeWithPackage): the earlier records and the run's together; 0 when it did not merge.
  int mergedPackageRecords = 0;
  /// Every failed item with its reason, in the order the workers finished them (failedItems of
  /// them once the run has completed); an item run again in a retry round is named once, with
  /// the reason of its last attempt, or not at all when that attempt succeeded.
  std::vector<ItemFailure> failures;
  /// Picture files (main and description) that could not be written: lost on our side. A
  /// picture the marketplace did not deliver is not counted here; the failed-picture mode
  /// handles it.
  int unwrittenPictures = 0;
  /// The errno of the first of them (0 when none).
  int unwrittenPictureError = 0;
  /// Every item that got its record, as its worker read it (succeededItems of them).
  std::vector<ClaimedItem> successes;
  /// The items among them whose record lacks main pictures that never came, in the order of
  /// their item numbers: a loss the user has to hear of.
  std::vector<IncompleteItem> incomplete;
  /// The description pictures of the package's records.
  DescriptionPictureCounts descriptionPictures;
  /// The retry rounds the run made.
  int retryRounds = 0;
  /// Where the list of the failed items was written (GBK); empty when none failed or it could
  /// not be written.
  text::Text failedListPath;
  /// True when that list could not be written, or an earlier run's list (when none failed) could
  /// not be removed: a loss the user has to hear of.
  bool failedListLost = false;
};

}  // namespace marrowfin::pipeline
