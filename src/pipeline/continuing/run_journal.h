#pragma once
// The run journal: what a run has finished, kept on disk beside the package as it goes, so that a
// run ended early (a stop, a crash, a power cut, kill -9, a network outage that lasted too long)
// is continued by the next start instead of being begun again.
//
// The journal "<saveFolder><baseName>.journal" starts with a head (the items of the run in their
// order and every choice fixed when it started) and then holds one entry per finished item: its
// record in the package's form with the picture files it wrote, or its failure with the reason.
// Entries are appended as items finish and synced in small batches, so a kill loses at most the
// items in flight. Each entry carries its size and a checksum: a torn or garbled last entry is
// dropped on reading, never read as something else.
//
// A journal continues only a run of the same items (the same offer ids, in any order) with the
// same choices; the run removes it once the package and the failed-items list are written.
//
// Thread safety: a JournalWriter may be used from any thread (its appends are serialised); the
// free functions touch only the files they are given.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/item_outcome.h"
#include "pipeline/run_choices.h"
#include "pipeline/save_target.h"
#include "text/text.h"

namespace marrowfin::pipeline {

/// What a run is started with besides its choices: the same items and the same choices make a
/// journal that run can continue.
struct JournalHead {
  /// The choices fixed when the run started, in a form that compares whole (JournalChoices).
  std::string choices;
  /// The offer id of each item, in the order of the item numbers.
  std::vector<text::Text> offerIds;

  bool operator==(const JournalHead&) const = default;
};

/// A picture file an item wrote, with its size then.
struct JournalFile {
  /// The file's path relative to the run's picture folder (the file system's bytes), so that a
  /// save folder copied or moved elsewhere is continued with its own files. A journal of an
  /// earlier version holds absolute paths.
  std::string path;
  std::uint64_t size = 0;

  bool operator==(const JournalFile&) const = default;
};

/// One finished item.
struct JournalEntry {
  int itemNumber = 0;
  ClaimedItem item;
  /// True: record holds the item's record; false: the item failed for reason.
  bool succeeded = false;
  FailureReason reason = FailureReason::kNoAnswer;
  /// The record with its field markers, as the package body takes it.
  text::Text record;
  int missingMainPictures = 0;
  DescriptionPictureCounts description;
  std::vector<JournalFile> mainPictures;
  std::vector<JournalFile> descriptionPictures;

  bool operator==(const JournalEntry&) const = default;
};

/// A journal as it was read back.
struct JournalContents {
  JournalHead head;
  /// The whole entries, in the order they were appended.
  std::vector<JournalEntry> entries;
  /// Where the last whole entry ends: what follows it (a torn entry) is dropped.
  std::uint64_t wholeBytes = 0;
};

/// What a run found of an earlier, unfinished run's journal when it started.
struct JournalReport {
  enum class Found {
    /// No journal was there.
    kNone,
    /// The run continues it.
    kContinued,
    /// It was moved aside (journalStart kSetAside, or another run's: see sameRun).
    kSetAside,
    /// It was removed (journalStart kDiscard).
    kDiscarded,
  };
  Found found = Found::kNone;
  /// False when the journal was of other items or other choices, or unreadable.
  bool sameRun = true;
  /// False when no journal could be read there: an empty file, or one whose head is damaged or
  /// not a journal's.
  bool readable = true;
  /// The items taken over (kContinued), of totalItems.
  int finishedItems = 0;
  int totalItems = 0;
  /// The items the journal had finished whose picture files were gone (done again).
  int redoneItems = 0;
  /// Where a journal set aside now lies (GBK).
  text::Text asidePath;
};

/// How far an earlier run got that left its journal at a save target.
struct UnfinishedRun {
  /// Items finished, of totalItems.
  int finishedItems = 0;
  int totalItems = 0;
};

/// The journal of a run saving to target: saveFolder + baseName + ".journal" (GBK).
text::Text JournalPath(const SaveTarget& target);

/// The choices of a run as the journal's head holds them: every choice fixed when the run starts
/// and the live ones as they were then (the package kind, the failure mode of description
/// pictures and the two picture check boxes).
std::string JournalChoices(const RunChoices& choices, bool downloadDescriptionPictures,
                           bool taobaoSpaceOnly);

/// Reads the journal at path; nothing when there is none, it is no regular file (a FIFO is not
/// waited on) or it is not a journal (no whole head).
std::optional<JournalContents> ReadJournal(const std::filesystem::path& path);

/// Moves the journal at path aside, to the first free name of path + ".1", ".2", ...; the name
/// it now has, or nothing when it could not be moved.
std::optional<std::filesystem::path> SetJournalAside(const std::filesystem::path& path);

/// Each entry's item number in a run of the items offerIds (in their order), found through the
/// entry's offer id and which of the head's items of that id it was; 0 for an entry that names no
/// such item. A journal whose head's offer ids are not the same as offerIds (in any order) maps
/// nothing.
std::vector<int> ItemNumbersIn(const JournalContents& journal,
                               const std::vector<text::Text>& offerIds);

/// True when journal is one of the items offerIds (in any order) and the choices given.
bool JournalOfRun(const JournalContents& journal, const JournalHead& head);

/// The items journal finished (succeeded or failed) whose item numbers maps, counted once each.
int FinishedItems(const std::vector<int>& itemNumbers);

class JournalWriter;

/// A run's journal when it starts, and what became of the journal an earlier run left there.
struct OpenedJournal {
  /// The run's journal; nothing when it could not be written.
  std::unique_ptr<JournalWriter> writer;
  JournalReport report;
  /// For a journal continued: its entries and their item numbers in this run.
  std::vector<JournalEntry> entries;
  std::vector<int> itemNumbers;
};

/// Opens the journal at path for a run with head, doing with a journal found there what start
/// says: continued (kContinue, when it is one of the same items and choices: cut to its whole
/// entries, then appended to; written again in the order of head's items when the list's order
/// has changed), removed (kDiscard) or moved aside (SetJournalAside); otherwise a
/// new journal is made.
OpenedJournal OpenRunJournal(const std::filesystem::path& path, JournalStart start,
                             const JournalHead& head);

/// Appends entries to a journal file.
class JournalWriter {
 public:
  /// A new journal at path holding head and entries (written in one step and synced, replacing
  /// what was there); nothing when it cannot be written.
  static std::unique_ptr<JournalWriter> Create(const std::filesystem::path& path,
                                               const JournalHead& head,
                                               const std::vector<JournalEntry>& entries = {});
  /// The journal at path opened to go on appending after its first wholeBytes bytes (what follows
  /// them is cut off); nothing when it cannot be opened.
  static std::unique_ptr<JournalWriter> Continue(const std::filesystem::path& path,
                                                 std::uint64_t wholeBytes);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  /// Appends one entry; synced when the last sync is older than the sync interval. False when it
  /// could not be written whole (what was written of it is cut off again).
  bool Append(const JournalEntry& entry);
  /// Syncs what was appended; false when the disk refused.
  bool Sync();
  /// The errno of the last Append or Sync that failed; 0 when none did.
  int LastError() const;

 private:
  JournalWriter(int descriptor, std::uint64_t size);
  bool SyncLocked();

  mutable std::mutex m_mutex;  // guards the fields below
  int m_descriptor = -1;
  int m_lastError = 0;
  std::uint64_t m_size = 0;
  std::chrono::steady_clock::time_point m_lastSync;
  bool m_unsynced = false;
};

/// The size of path's file; nothing when there is no regular file.
std::optional<std::uint64_t> FileSize(const std::filesystem::path& path);

/// The journal form of files, which lie in pictureFolder: each relative to it, with its size now
/// (a file that is missing gets a size no file has, so that it never passes for kept).
std::vector<JournalFile> JournalFiles(const std::vector<std::filesystem::path>& files,
                                      const std::filesystem::path& pictureFolder);

/// The file a journal names, in the run's pictureFolder: a relative path taken against it, an
/// absolute one (an earlier version's) only when it lies inside it; nothing for a path that
/// leads out of it, which is another folder's file and not the run's.
std::optional<std::filesystem::path> JournalFileIn(const std::filesystem::path& pictureFolder,
                                                   const JournalFile& file);

/// True when every file of entry is there in pictureFolder with the size it had (a file of
/// another folder never is).
bool FilesKept(const JournalEntry& entry, const std::filesystem::path& pictureFolder);

}  // namespace marrowfin::pipeline
