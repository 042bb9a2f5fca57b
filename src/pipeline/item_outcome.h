#pragma once
// How one item of a run ended. The item list may be edited while a run goes on, so rows shift:
// an item is named by what its worker read from the list when it claimed it, never by a row
// index.
//
// Thread safety: plain values.

#include "text/text.h"

namespace marrowfin::pipeline {

/// The item as its worker read it from the list when claiming it (GBK; empty texts for a row
/// that no longer existed).
struct ClaimedItem {
  text::Text offerId;
  text::Text name;
  text::Text address;
  /// The price cell, kept so that a list of failed items can be run again as it was.
  text::Text price;

  bool operator==(const ClaimedItem&) const = default;
};

/// Why an item got no record: the first of these that applies.
enum class FailureReason {
  /// The last request for the item got no answer (connection failure, time-out).
  kNoAnswer,
  /// The answer could not be read as an XML document.
  kAnswerNotLoadable,
  /// Every credential's answer carried an error message ("@1/msg"), so the item was given up.
  kErrorAnswer,
  /// The answer's cleaned title was empty.
  kEmptyTitle,
  /// The offer has main pictures and not one of them could be downloaded.
  kNoMainPictures,
  /// The record could not be added to the package body (its spool could not take it). Only in
  /// journals of earlier versions: such a fault now ends the run, and a continued run does the
  /// item again.
  kRecordNotStored,
};

/// A failed item and why it failed.
struct ItemFailure {
  ClaimedItem item;
  FailureReason reason = FailureReason::kNoAnswer;
  /// The item's number in the run (1-based, the n of its log lines "第：n/total"), which it keeps
  /// when it is run again in a retry round.
  int itemNumber = 0;

  bool operator==(const ItemFailure&) const = default;
};

/// An item written with some of its main pictures missing (they never came).
struct IncompleteItem {
  ClaimedItem item;
  /// The item's number in the run, as ItemFailure's.
  int itemNumber = 0;
  int missingMainPictures = 0;

  bool operator==(const IncompleteItem&) const = default;
};

/// What became of description pictures.
struct DescriptionPictureCounts {
  /// Saved as files that the description names.
  int downloaded = 0;
  /// Did not come; the description still names the web address ("保留" mode).
  int keptRemote = 0;
  /// Did not come; their addresses were removed from the description.
  int deleted = 0;

  DescriptionPictureCounts& operator+=(const DescriptionPictureCounts& other) {
    downloaded += other.downloaded;
    keptRemote += other.keptRemote;
    deleted += other.deleted;
    return *this;
  }
  bool operator==(const DescriptionPictureCounts&) const = default;
};

/// How the processing of one claimed item ended.
struct ItemOutcome {
  enum class Result {
    kSucceeded,
    /// No record: reason says why.
    kFailed,
    /// The run was stopped while the item was in hand; it counts as neither.
    kStopped,
  };

  Result result = Result::kStopped;
  FailureReason reason = FailureReason::kNoAnswer;  // meaningful for kFailed only
  ClaimedItem item;
};

}  // namespace marrowfin::pipeline
