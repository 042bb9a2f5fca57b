#pragma once
// The pictures of one run as they were downloaded: every body goes straight into a file of the
// store (hidden, in the run's picture folder) and a picture file of the package is made from it
// by a hard link, or a copy where the file system has none.
//
// A shop's description pictures (size charts, banners, delivery notes) repeat from item to item,
// so the store remembers each address whose download brought bytes, with its file: a later ask
// for it, by any worker, takes that file and makes no request. An address being downloaded by
// one worker is waited for by another that asks for it meanwhile. A download that failed (or
// brought an empty body, or bytes that carry no picture's signature: an error page, say) is not
// remembered: the next ask downloads it again. Only addresses and
// paths are kept, never bytes, so a run's memory does not grow with its pictures.
//
// Thread safety: Fetch runs on the five workers at once; a worker never waits for another while
// its own downloads are pending (it downloads first, then waits), so no two wait for each other.
// Wake may be called from any thread.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "net/transfer_status.h"
#include "text/atomic_file.h"
#include "text/text.h"

namespace marrowfin::pipeline {

/// A picture as its download left it.
struct FetchedPicture {
  net::TransferStatus status = net::TransferStatus::kCancelled;
  /// The body's size; 0 when nothing came (or an empty body).
  std::size_t size = 0;
  /// The body's first bytes (net::kBodyHeadBytes at most), which tell its type.
  text::Bytes head;
  /// The store's file holding the body, when size is above 0.
  std::filesystem::path file;
  /// True when the body came but carries no picture's signature (api::CarriesPictureSignature):
  /// then it is dropped and size is 0.
  bool notPicture = false;
  /// For kNotWritten: the errno of the write into the store's file.
  int writeError = 0;

  bool empty() const { return size == 0; }
};

class PictureStore {
 public:
  /// Downloads the addresses into the files (RunNetwork::DownloadBatch's contract).
  using Downloader = std::function<std::vector<net::TransferResult>(
      std::span<const text::Text> addresses, std::span<const std::filesystem::path> files)>;

  /// A store keeping its files in folder. With remember false every ask downloads (the files
  /// still live until the store ends).
  PictureStore(std::filesystem::path folder, bool remember);
  /// Removes the store's files (as RemoveFiles).
  ~PictureStore();
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;

  /// Each address's picture, by index: remembered ones at once, those another worker is
  /// downloading once it ends, the rest downloaded through download (in one batch per call, and
  /// again for those whose other worker's download failed). Once stopped() is true, a wait ends
  /// with kCancelled. waiting, when given, is told true before the call waits for other workers'
  /// downloads and false after.
  std::vector<FetchedPicture> Fetch(std::span<const text::Text> addresses,
                                    const Downloader& download,
                                    const std::function<bool()>& stopped,
                                    const std::function<void(bool)>& waiting = {});
  /// Wakes every wait of Fetch to look at stopped() again.
  void Wake();
  /// Removes the store's files and forgets every picture (the package's pictures made from them
  /// stay); for when no worker fetches any more.
  void RemoveFiles();
  /// How many downloads the store asked for so far.
  std::size_t Downloads() const;

 private:
  struct Entry {
    bool ready = false;  // false: a worker is downloading it
    FetchedPicture picture;
  };

  std::filesystem::path NewFileLocked();

  const std::filesystem::path m_folder;
  const bool m_remember;
  mutable std::mutex m_mutex;  // guards everything below
  std::condition_variable m_changed;
  std::unordered_map<text::Text, Entry> m_entries;
  std::vector<std::filesystem::path> m_files;  // every file made, to remove at the end
  unsigned long m_nextFile = 0;
  std::size_t m_downloads = 0;
};

/// Makes target hold the picture's bytes in one step (a hard link to the store's file, else a
/// copy; an empty file for a picture without bytes); the errno when it could not be written.
text::WriteOutcome SavePictureAs(const FetchedPicture& picture,
                                 const std::filesystem::path& target);

}  // namespace marrowfin::pipeline
