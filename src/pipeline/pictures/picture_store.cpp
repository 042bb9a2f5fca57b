/*
 * Fetches a batch of picture addresses for one worker and shares downloads with the other workers
 * through a map of addresses guarded by one mutex. Each round of Fetch sorts the pending indices:
 * remembered pictures are copied, addresses another call is downloading are set aside, and the
 * rest are claimed with a not-ready entry and given a fresh file. The claimed ones are downloaded
 * in one batch with the lock released; then each entry is marked ready or erased, and every waiter
 * is woken. The call then waits for the set-aside addresses, and those whose download failed
 * become its next round.
 */
#include "pipeline/pictures/picture_store.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "api/image_type.h"
#include "text/atomic_file.h"

namespace marrowfin::pipeline {

PictureStore::PictureStore(std::filesystem::path folder, bool remember)
    : m_folder(std::move(folder)), m_remember(remember) {}

PictureStore::~PictureStore() { RemoveFiles(); }

void PictureStore::RemoveFiles() {
  std::lock_guard lock(m_mutex);
  std::error_code error;
  for (const std::filesystem::path& file : m_files) std::filesystem::remove(file, error);
  m_files.clear();
  m_entries.clear();
}

std::filesystem::path PictureStore::NewFileLocked() {
  // A temporary file's name: a run that is killed leaves these behind, and the next run to the
  // folder removes them with the other temporary files.
  std::filesystem::path file =
      m_folder / text::TempFileName("picture", static_cast<long>(::getpid()), m_nextFile++);
  // The path is recorded before any file exists, so RemoveFiles covers it whatever the download
  // does.
  m_files.push_back(file);
  return file;
}

std::vector<FetchedPicture> PictureStore::Fetch(std::span<const text::Text> addresses,
                                                const Downloader& download,
                                                const std::function<bool()>& stopped,
                                                const std::function<void(bool)>& waiting) {
  std::vector<FetchedPicture> pictures(addresses.size());
  std::vector<std::size_t> pending(addresses.size());
  for (std::size_t index = 0; index < pending.size(); ++index) pending[index] = index;
  while (!pending.empty()) {
    std::vector<std::size_t> mine;    // downloaded by this call
    std::vector<std::size_t> others;  // another download of the address is under way
    std::vector<text::Text> wanted;
    std::vector<std::filesystem::path> files;
    {
      std::lock_guard lock(m_mutex);
      for (const std::size_t index : pending) {
        const text::Text& address = addresses[index];
        if (m_remember) {
          // A new entry starts not ready, which claims the address for this call. An existing one
          // is either remembered or being downloaded by another call; a second ask for an address
          // within one call also lands here and waits for the first.
          const auto [entry, added] = m_entries.try_emplace(address);
          if (!added) {
            if (entry->second.ready)
              pictures[index] = entry->second.picture;
            else
              others.push_back(index);
            continue;
          }
        }
        // Without remember every index is downloaded, including an address asked twice.
        mine.push_back(index);
        wanted.push_back(address);
        files.push_back(NewFileLocked());
      }
      // Counts the downloads asked for, failures included.
      m_downloads += mine.size();
    }
    if (!mine.empty()) {
      // The picture folder may have been removed while the run went on: made again, nothing of
      // what is downloaded now is lost.
      std::error_code ignored;
      std::filesystem::create_directories(m_folder, ignored);
      std::vector<net::TransferResult> ended = download(wanted, files);
      // Pads a shorter result list with default results so the loop below never reads past its
      // end.
      ended.resize(mine.size());
      std::lock_guard lock(m_mutex);
      for (std::size_t at = 0; at < mine.size(); ++at) {
        FetchedPicture& picture = pictures[mine[at]];
        net::TransferResult& result = ended[at];
        picture.status = result.status;
        picture.writeError = result.writeError;
        // Only a completed, nonempty body is checked for a picture's signature. One without it
        // counts as no picture, and its file is dropped.
        picture.notPicture = result.status == net::TransferStatus::kCompleted && result.size > 0 &&
                             !api::CarriesPictureSignature(result.body);
        if (result.status == net::TransferStatus::kCompleted && result.size > 0 &&
            !picture.notPicture) {
          picture.size = result.size;
          picture.head = std::move(result.body);
          picture.file = files[at];
        } else {
          // The path stays in m_files; removing it again later only fails quietly.
          std::filesystem::remove(files[at], ignored);
        }
        if (!m_remember) continue;
        // Added by this call (an address asked twice in it waits for its first download).
        const auto entry = m_entries.find(wanted[at]);
        if (entry == m_entries.end()) continue;
        if (picture.empty()) {
          // Erasing instead of marking ready is what lets a waiter see the failure and download
          // the address itself, and what makes the next ask download it afresh.
          m_entries.erase(entry);
        } else {
          entry->second.ready = true;
          entry->second.picture = picture;
        }
      }
      // Wakes the other calls waiting on any of these addresses.
      m_changed.notify_all();
    }
    pending.clear();
    if (others.empty()) continue;
    // Told before the lock is taken, so the callback never runs under the store's mutex.
    if (waiting) waiting(true);
    std::unique_lock lock(m_mutex);
    for (const std::size_t index : others) {
      const text::Text& address = addresses[index];
      const auto settled = [&] {
        const auto entry = m_entries.find(address);
        // stopped is looked at only when the wait wakes, so a stop must be followed by Wake.
        return entry == m_entries.end() || entry->second.ready || stopped();
      };
      m_changed.wait(lock, settled);
      const auto entry = m_entries.find(address);
      if (entry != m_entries.end() && entry->second.ready)
        pictures[index] = entry->second.picture;
      else if (entry != m_entries.end())
        pictures[index] = FetchedPicture{};  // stopped while the other download ran
      else
        pending.push_back(index);  // that download failed: this worker's to make
    }
    lock.unlock();
    if (waiting) waiting(false);
    // After a stop, the indices still pending keep their default picture, whose status is
    // kCancelled.
    if (!pending.empty() && stopped()) break;
  }
  return pictures;
}

void PictureStore::Wake() {
  { std::lock_guard lock(m_mutex); }
  m_changed.notify_all();
}

std::size_t PictureStore::Downloads() const {
  std::lock_guard lock(m_mutex);
  return m_downloads;
}

text::WriteOutcome SavePictureAs(const FetchedPicture& picture,
                                 const std::filesystem::path& target) {
  // A picture without bytes still gets its target, as an empty file and without a sync.
  if (picture.empty())
    return text::WriteFileAtomically(target, std::string_view(), text::Durability::kUnsynced);
  return text::PlaceCopyAtomically(picture.file, target);
}

}  // namespace marrowfin::pipeline
