/*
 * Keeps a journal of a run's finished items so that a later run with the same choices and offer
 * ids can continue where it stopped. The file starts with a magic line followed by framed entries,
 * each a 4-byte size, an 8-byte FNV-1a checksum and a payload. The first entry is the head (the
 * choices and offer ids); the others are items. ReadJournal keeps the entries up to the first torn
 * or unreadable one and notes where they end. OpenRunJournal uses that to continue in place,
 * rewrite a renumbered journal, or discard or set aside another run's journal. JournalWriter
 * appends entries under a mutex and syncs at most every 500 ms and again when it is destroyed.
 */
#include "pipeline/continuing/run_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "pipeline/pictures/replaced_pictures.h"
#include "text/atomic_file.h"
#include "text/gbk.h"
#include "text/ini_file.h"

namespace marrowfin::pipeline {
namespace {

// The first bytes of every journal; the digit is the layout's version.
constexpr std::string_view kMagic = "MFJRNL1\n";
// An entry's frame: its payload's size (4 bytes) and checksum (8 bytes), little-endian.
constexpr std::size_t kFrameBytes = 12;
// No entry is larger: a record is bounded by the answers it came from (16 MB each).
constexpr std::uint64_t kMaxEntryBytes = 256ull * 1024 * 1024;
// Entries are synced at most this long after they were appended (and when the run ends).
constexpr auto kSyncInterval = std::chrono::milliseconds(500);
// The size written for a file that was missing when its entry was made.
constexpr std::uint64_t kMissingFile = std::numeric_limits<std::uint64_t>::max();

// FNV-1a: enough to tell a whole entry from a torn or garbled one.
std::uint64_t Checksum(std::string_view bytes) {
  // Uses the 64-bit FNV offset basis. Each byte is XORed in and then multiplied by the 64-bit FNV
  // prime.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Writes the low `bytes` bytes of value, least significant first; higher bytes are dropped. For
// example, 0x0102 with 4 bytes gives 02 01 00 00.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int index = 0; index < bytes; ++index)
    out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
}

// The caller must make sure that in holds at least `bytes` bytes.
std::uint64_t GetNumber(std::string_view in, int bytes) {
  std::uint64_t value = 0;
  for (int index = 0; index < bytes; ++index)
    value |= std::uint64_t{static_cast<unsigned char>(in[static_cast<std::size_t>(index)])}
             << (8 * index);
  return value;
}

// The fields of a payload, one after the other: numbers of 8 bytes, texts with their size first.
class FieldWriter {
 public:
  FieldWriter& Number(std::uint64_t value) {
    PutNumber(m_out, value, 8);
    return *this;
  }
  // A text is written as its size in 8 bytes followed by its bytes. For example, "item" takes 12
  // bytes: 04 and seven zero bytes, then the four letters.
  FieldWriter& Field(std::string_view value) {
    Number(value.size());
    m_out.append(value);
    return *this;
  }
  std::string Take() { return std::move(m_out); }

 private:
  std::string m_out;
};

class FieldReader {
 public:
  explicit FieldReader(std::string_view in) : m_in(in) {}
  // When fewer than 8 bytes remain, this fails and consumes nothing.
  bool Number(std::uint64_t& value) {
    if (m_in.size() < 8) return false;
    value = GetNumber(m_in, 8);
    m_in.remove_prefix(8);
    return true;
  }
  // Values above INT_MAX fail the read instead of being cut to fit.
  bool Number(int& value) {
    std::uint64_t wide = 0;
    if (!Number(wide) || wide > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
      return false;
    value = static_cast<int>(wide);
    return true;
  }
  bool Field(std::string& value) {
    std::uint64_t size = 0;
    // The size is checked against the bytes that remain, so a garbled size fails the read instead
    // of taking bytes past the payload.
    if (!Number(size) || size > m_in.size()) return false;
    value.assign(m_in.substr(0, static_cast<std::size_t>(size)));
    m_in.remove_prefix(static_cast<std::size_t>(size));
    return true;
  }
  // Readers call this last, so a payload with bytes left over after its fields is rejected.
  bool AtEnd() const { return m_in.empty(); }

 private:
  std::string_view m_in;
};

std::string Frame(std::string_view payload) {
  std::string framed;
  PutNumber(framed, payload.size(), 4);
  PutNumber(framed, Checksum(payload), 8);
  framed.append(payload);
  return framed;
}

// The payload of the next whole entry at offset (which moves past it); false at the end or at a
// torn or garbled entry.
bool NextPayload(std::string_view file, std::uint64_t& offset, std::string_view& payload) {
  // offset only ever moves past whole entries, so it never exceeds file.size() and these
  // subtractions cannot wrap.
  if (file.size() - offset < kFrameBytes) return false;
  const std::string_view frame = file.substr(static_cast<std::size_t>(offset), kFrameBytes);
  const std::uint64_t size = GetNumber(frame, 4);
  // Comparing against the remaining bytes, instead of adding size to offset, keeps a huge garbled
  // size from overflowing.
  if (size > kMaxEntryBytes || file.size() - offset - kFrameBytes < size) return false;
  payload =
      file.substr(static_cast<std::size_t>(offset + kFrameBytes), static_cast<std::size_t>(size));
  // offset moves only past an entry whose checksum matches, so after a failed call it still marks
  // the end of the last whole entry.
  if (Checksum(payload) != GetNumber(frame.substr(4), 8)) return false;
  offset += kFrameBytes + size;
  return true;
}

constexpr std::string_view kHeadTag = "head";
constexpr std::string_view kItemTag = "item";

std::string HeadPayload(const JournalHead& head) {
  FieldWriter writer;
  writer.Field(kHeadTag).Field(head.choices).Number(head.offerIds.size());
  for (const text::Text& offerId : head.offerIds) writer.Field(offerId);
  return writer.Take();
}

// Appends to head.offerIds, so the head must start empty. A count larger than the ids present
// fails at the first missing field.
bool ReadHead(std::string_view payload, JournalHead& head) {
  FieldReader reader(payload);
  std::string tag;
  std::uint64_t count = 0;
  if (!reader.Field(tag) || tag != kHeadTag || !reader.Field(head.choices) || !reader.Number(count))
    return false;
  for (std::uint64_t index = 0; index < count; ++index) {
    if (!reader.Field(head.offerIds.emplace_back())) return false;
  }
  return reader.AtEnd();
}

void WriteFiles(FieldWriter& writer, const std::vector<JournalFile>& files) {
  writer.Number(files.size());
  for (const JournalFile& file : files) writer.Field(file.path).Number(file.size);
}

bool ReadFiles(FieldReader& reader, std::vector<JournalFile>& files) {
  std::uint64_t count = 0;
  if (!reader.Number(count)) return false;
  for (std::uint64_t index = 0; index < count; ++index) {
    JournalFile& file = files.emplace_back();
    if (!reader.Field(file.path) || !reader.Number(file.size)) return false;
  }
  return true;
}

// The field order here must match ReadEntry exactly. An entry that does not read back ends
// ReadJournal at that entry, and everything after it is lost.
std::string EntryPayload(const JournalEntry& entry) {
  FieldWriter writer;
  writer.Field(kItemTag)
      .Number(static_cast<std::uint64_t>(entry.itemNumber))
      .Field(entry.item.offerId)
      .Field(entry.item.name)
      .Field(entry.item.address)
      .Field(entry.item.price)
      .Number(entry.succeeded ? 1 : 0)
      .Number(static_cast<std::uint64_t>(entry.reason))
      .Field(entry.record)
      .Number(static_cast<std::uint64_t>(entry.missingMainPictures))
      .Number(static_cast<std::uint64_t>(entry.description.downloaded))
      .Number(static_cast<std::uint64_t>(entry.description.keptRemote))
      .Number(static_cast<std::uint64_t>(entry.description.deleted));
  WriteFiles(writer, entry.mainPictures);
  WriteFiles(writer, entry.descriptionPictures);
  return writer.Take();
}

// Reasons above kRecordNotStored are rejected, so the cast below only produces values up to that
// one.
bool ReadEntry(std::string_view payload, JournalEntry& entry) {
  FieldReader reader(payload);
  std::string tag;
  int succeeded = 0;
  int reason = 0;
  if (!reader.Field(tag) || tag != kItemTag || !reader.Number(entry.itemNumber) ||
      !reader.Field(entry.item.offerId) || !reader.Field(entry.item.name) ||
      !reader.Field(entry.item.address) || !reader.Field(entry.item.price) ||
      !reader.Number(succeeded) || !reader.Number(reason) ||
      reason > static_cast<int>(FailureReason::kRecordNotStored) || !reader.Field(entry.record) ||
      !reader.Number(entry.missingMainPictures) || !reader.Number(entry.description.downloaded) ||
      !reader.Number(entry.description.keptRemote) || !reader.Number(entry.description.deleted) ||
      !ReadFiles(reader, entry.mainPictures) || !ReadFiles(reader, entry.descriptionPictures))
    return false;
  entry.succeeded = succeeded != 0;
  entry.reason = static_cast<FailureReason>(reason);
  return reader.AtEnd();
}

// Repeats short writes with the bytes still left, and retries after EINTR. Any other failure
// returns false with errno set by write.
bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// The path is joined as text. For example, saveFolder "out/" and baseName "shop" give
// "out/shop.journal".
text::Text JournalPath(const SaveTarget& target) {
  return target.saveFolder + target.baseName + ".journal";
}

// These bytes are compared whole by JournalOfRun, so a change to any value written here, or to the
// order of the values, makes an earlier journal count as another run's.
std::string JournalChoices(const RunChoices& choices, bool downloadDescriptionPictures,
                           bool taobaoSpaceOnly) {
  FieldWriter writer;
  writer.Number(static_cast<std::uint64_t>(choices.packageKind.Now()))
      .Number(static_cast<std::uint64_t>(choices.failedPictureMode.Now()))
      .Number(downloadDescriptionPictures ? 1 : 0)
      .Number(taobaoSpaceOnly ? 1 : 0)
      .Number(static_cast<std::uint64_t>(choices.pictureConcurrency))
      .Number(static_cast<std::uint64_t>(choices.retryRounds))
      .Number(static_cast<std::uint64_t>(choices.priceRule.base))
      .Field(choices.priceRule.multiply)
      .Field(choices.priceRule.add)
      .Number(static_cast<std::uint64_t>(choices.priceRule.rounding))
      .Field(choices.titleRules.prefix)
      .Field(choices.titleRules.suffix)
      .Number(choices.titleRules.cutToLimit ? 1 : 0)
      .Number(choices.titleRules.replacements.size());
  // Replacements are written in their order, so the same rules in a different order count as
  // different choices.
  for (const settings::TitleReplacement& replacement : choices.titleRules.replacements)
    writer.Field(replacement.find).Field(replacement.replace);
  writer.Field(choices.importFolder).Number(choices.mergeWithPackage ? 1 : 0);
  return writer.Take();
}

std::optional<JournalContents> ReadJournal(const std::filesystem::path& path) {
  // Read without waiting: a FIFO in the journal's place holds no journal, and opening it as a
  // stream would wait for a writer that never comes.
  const text::BoundedRead read = text::ReadRegularFile(path, std::string().max_size() - 1);
  if (read.status != text::BoundedReadStatus::kRead) return std::nullopt;
  const std::string& file = read.content;
  if (!file.starts_with(kMagic)) return std::nullopt;
  JournalContents contents;
  std::uint64_t offset = kMagic.size();
  std::string_view payload;
  // Without a readable head the file holds no journal. wholeBytes then grows with each entry that
  // reads whole, so a torn tail is left out of it.
  if (!NextPayload(file, offset, payload) || !ReadHead(payload, contents.head)) return std::nullopt;
  contents.wholeBytes = offset;
  while (NextPayload(file, offset, payload)) {
    JournalEntry entry;
    // An entry whose frame checks out but whose payload does not parse also ends the read; later
    // entries are dropped.
    if (!ReadEntry(payload, entry)) break;
    contents.entries.push_back(std::move(entry));
    contents.wholeBytes = offset;
  }
  return contents;
}

// Tries path.1 through path.999 and uses the first name that does not exist; a name whose
// existence cannot be checked is skipped. If the rename fails, no further name is tried.
std::optional<std::filesystem::path> SetJournalAside(const std::filesystem::path& path) {
  for (int number = 1; number < 1000; ++number) {
    std::filesystem::path aside = path;
    aside += "." + std::to_string(number);
    std::error_code error;
    if (std::filesystem::exists(aside, error) || error) continue;
    std::filesystem::rename(path, aside, error);
    if (error) return std::nullopt;
    return aside;
  }
  return std::nullopt;
}

namespace {

std::vector<text::Text> Sorted(std::vector<text::Text> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// The same run means identical choice bytes and the same offer ids counted with repeats, in any
// order.
bool JournalOfRun(const JournalContents& journal, const JournalHead& head) {
  return journal.head.choices == head.choices &&
         Sorted(journal.head.offerIds) == Sorted(head.offerIds);
}

// Gives each entry this run's 1-based item number, or 0 when there is none. For example, with
// journal ids [A,B,A] and this run's [A,A,B], journal item 3 is the second A, which is this run's
// item 2.
std::vector<int> ItemNumbersIn(const JournalContents& journal,
                               const std::vector<text::Text>& offerIds) {
  std::vector<int> numbers(journal.entries.size(), 0);
  if (Sorted(journal.head.offerIds) != Sorted(offerIds)) return numbers;
  // The k-th item of an offer id in the journal is the k-th item of that id in this run.
  std::map<std::pair<text::Text, int>, int> numberOf;
  std::map<text::Text, int> seen;
  for (std::size_t index = 0; index < offerIds.size(); ++index)
    numberOf[{offerIds[index], seen[offerIds[index]]++}] = static_cast<int>(index) + 1;
  std::vector<std::pair<text::Text, int>> journalItems;
  seen.clear();
  for (const text::Text& offerId : journal.head.offerIds)
    journalItems.emplace_back(offerId, seen[offerId]++);
  for (std::size_t index = 0; index < journal.entries.size(); ++index) {
    const JournalEntry& entry = journal.entries[index];
    // An entry whose number is out of range, or whose offer id differs from the head's id at that
    // number, keeps 0.
    if (entry.itemNumber < 1 || entry.itemNumber > static_cast<int>(journalItems.size())) continue;
    const auto& item = journalItems[static_cast<std::size_t>(entry.itemNumber - 1)];
    if (item.first != entry.item.offerId) continue;
    // The sorted id lists are equal, so every (id, k) pair from the journal has a number in
    // numberOf.
    numbers[index] = numberOf[item];
  }
  return numbers;
}

// Two entries for the same item count once, and entries numbered 0 do not count.
int FinishedItems(const std::vector<int>& itemNumbers) {
  std::set<int> finished(itemNumbers.begin(), itemNumbers.end());
  finished.erase(0);
  return static_cast<int>(finished.size());
}

OpenedJournal OpenRunJournal(const std::filesystem::path& path, JournalStart start,
                             const JournalHead& head) {
  OpenedJournal opened;
  JournalReport& report = opened.report;
  report.totalItems = static_cast<int>(head.offerIds.size());
  std::error_code error;
  // Anything else at that name (a folder) is no journal: the new one cannot be written either.
  if (std::filesystem::is_regular_file(path, error)) {
    std::optional<JournalContents> earlier = ReadJournal(path);
    report.readable = earlier.has_value();
    report.sameRun = earlier && JournalOfRun(*earlier, head);
    if (start == JournalStart::kContinue && report.sameRun) {
      report.found = JournalReport::Found::kContinued;
      opened.itemNumbers = ItemNumbersIn(*earlier, head.offerIds);
      opened.entries = std::move(earlier->entries);
      // When the ids are in the same order, the old numbers still hold, and the journal is
      // continued in place after its last whole entry.
      if (earlier->head.offerIds == head.offerIds) {
        opened.writer = JournalWriter::Continue(path, earlier->wholeBytes);
        return opened;
      }
      // The entries this run appends carry its own item numbers: the journal is written again
      // in the order of this run's items.
      std::vector<JournalEntry> renumbered;
      for (std::size_t index = 0; index < opened.entries.size(); ++index) {
        // Entries that match no item of this run are left out of the rewritten journal.
        if (opened.itemNumbers[index] == 0) continue;
        renumbered.push_back(opened.entries[index]);
        renumbered.back().itemNumber = opened.itemNumbers[index];
      }
      opened.writer = JournalWriter::Create(path, head, renumbered);
      return opened;
    }
    // An error from the removal is ignored; Create then replaces the file.
    if (start == JournalStart::kDiscard) {
      report.found = JournalReport::Found::kDiscarded;
      std::filesystem::remove(path, error);
    } else if (const auto aside = SetJournalAside(path)) {
      report.found = JournalReport::Found::kSetAside;
      report.asidePath = text::PathToGbk(*aside);
    }
    // A journal that could be neither removed nor moved is replaced: the new one must start.
  }
  opened.writer = JournalWriter::Create(path, head);
  return opened;
}

// The magic, the head and any carried entries are written in one atomic step. The file is then
// reopened for appending at exactly that size.
std::unique_ptr<JournalWriter> JournalWriter::Create(const std::filesystem::path& path,
                                                     const JournalHead& head,
                                                     const std::vector<JournalEntry>& entries) {
  std::string start = std::string(kMagic) + Frame(HeadPayload(head));
  for (const JournalEntry& entry : entries) start += Frame(EntryPayload(entry));
  if (!text::WriteFileAtomically(path, start)) return nullptr;
  return Continue(path, start.size());
}

std::unique_ptr<JournalWriter> JournalWriter::Continue(const std::filesystem::path& path,
                                                       std::uint64_t wholeBytes) {
  // The file is opened without O_CREAT, so it must already exist. Truncating to wholeBytes drops a
  // torn tail, so the first new entry follows the last whole one.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  if (::ftruncate(descriptor, static_cast<off_t>(wholeBytes)) != 0 ||
      ::lseek(descriptor, 0, SEEK_END) < 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<JournalWriter>(new JournalWriter(descriptor, wholeBytes));
}

JournalWriter::JournalWriter(int descriptor, std::uint64_t size)
    : m_descriptor(descriptor), m_size(size), m_lastSync(std::chrono::steady_clock::now()) {}

// Entries still unsynced are synced before the descriptor closes; a sync error here is only kept
// in m_lastError.
JournalWriter::~JournalWriter() {
  Sync();
  ::close(m_descriptor);
}

bool JournalWriter::Append(const JournalEntry& entry) {
  // The entry is framed outside the lock, so only the write itself is serialized between threads.
  const std::string framed = Frame(EntryPayload(entry));
  std::lock_guard lock(m_mutex);
  if (!WriteAll(m_descriptor, framed)) {
    m_lastError = errno != 0 ? errno : EIO;
    // A part of the entry would make every later one unreadable: the journal ends where it did.
    if (::ftruncate(m_descriptor, static_cast<off_t>(m_size)) == 0)
      ::lseek(m_descriptor, 0, SEEK_END);
    return false;
  }
  m_size += framed.size();
  m_unsynced = true;
  // Syncs only when the interval has passed since the last sync. Otherwise the entry waits for a
  // later Append, for Sync or for the destructor.
  if (std::chrono::steady_clock::now() - m_lastSync >= kSyncInterval) return SyncLocked();
  return true;
}

bool JournalWriter::Sync() {
  std::lock_guard lock(m_mutex);
  return SyncLocked();
}

// The caller must hold m_mutex. m_unsynced is cleared before fdatasync, so a failed sync is not
// repeated until another entry is appended.
bool JournalWriter::SyncLocked() {
  m_lastSync = std::chrono::steady_clock::now();
  if (!m_unsynced) return true;
  m_unsynced = false;
  if (::fdatasync(m_descriptor) == 0) return true;
  m_lastError = errno;
  return false;
}

int JournalWriter::LastError() const {
  std::lock_guard lock(m_mutex);
  return m_lastError;
}

// Missing files, and anything that is not a regular file, give nullopt.
std::optional<std::uint64_t> FileSize(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

// Paths inside the picture folder are stored relative to it; other paths are stored as given. A
// missing file is stored with kMissingFile, so FilesKept always fails for it, because FileSize
// gives nullopt.
std::vector<JournalFile> JournalFiles(const std::vector<std::filesystem::path>& files,
                                      const std::filesystem::path& pictureFolder) {
  std::vector<JournalFile> journalFiles;
  journalFiles.reserve(files.size());
  for (const std::filesystem::path& file : files) {
    journalFiles.push_back({PathInside(pictureFolder, file).value_or(file).string(),
                            FileSize(file).value_or(kMissingFile)});
  }
  return journalFiles;
}

// Relative paths are resolved against the picture folder. Any result that PathInside does not
// place inside the folder gives nullopt.
std::optional<std::filesystem::path> JournalFileIn(const std::filesystem::path& pictureFolder,
                                                   const JournalFile& file) {
  const std::filesystem::path path(file.path);
  const std::optional<std::filesystem::path> inside =
      PathInside(pictureFolder, path.is_absolute() ? path : pictureFolder / path);
  if (!inside) return std::nullopt;
  return pictureFolder / *inside;
}

// Every recorded picture must still be inside the folder with the recorded size; one that differs
// makes the entry's files not kept.
bool FilesKept(const JournalEntry& entry, const std::filesystem::path& pictureFolder) {
  for (const auto* files : {&entry.mainPictures, &entry.descriptionPictures}) {
    for (const JournalFile& file : *files) {
      const std::optional<std::filesystem::path> path = JournalFileIn(pictureFolder, file);
      if (!path || FileSize(*path) != file.size) return false;
    }
  }
  return true;
}

}  // namespace marrowfin::pipeline
