/*
 * Collects a package's records in order, in memory or in an anonymous temporary spool file, and
 * writes package and picture files in one step. Append turns each field marker into a double quote
 * and notes each record's end offset, so ForEachRecord can hand records back one at a time, either
 * from the string or by positioned reads of the spool. Once a spool write fails, the body reports
 * failure until Clear. WritePackageFile streams header, records (transformed when asked) and
 * trailer into a hidden sibling file, syncs it, and renames it over the target, so readers see the
 * old file or the whole new one.
 */
#include "pipeline/package_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "text/text.h"

namespace marrowfin::pipeline {
namespace {

// Loops because write may take fewer bytes than asked. An interrupted call is retried; any other
// error stops with false.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Creates a new file beside path for the one-step write; -1 when none could be made.
int CreateSibling(const std::filesystem::path& path, std::filesystem::path& sibling) {
  // Shared by every call and thread, so two writes beside one path in one process never pick the
  // same name.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path name = path.filename();
    name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    sibling = path.parent_path() / ("." + name.string());
    // O_EXCL makes creation fail rather than open another writer's file; for p.csv in process 4242
    // the first try is .p.csv.tmp-4242-0.
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name clash moves on to the next counter. Any other error returns -1 at once, and
    // after 100 clashes it gives up.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

PackageBody::PackageBody() = default;

PackageBody::~PackageBody() {
  if (m_spool != nullptr) std::fclose(m_spool);
}

void PackageBody::Clear() {
  if (m_spool != nullptr) std::fclose(m_spool);
  m_spool = nullptr;
  m_memory.clear();
  // clear alone keeps the capacity; this gives the memory back.
  m_memory.shrink_to_fit();
  m_ends.clear();
  m_ok = true;
}

bool PackageBody::Append(std::string_view recordWithMarkers) {
  if (!m_ok) return false;
  const std::string record = text::ReplaceAll(recordWithMarkers, kFieldMarker, "\"");
  // m_ends holds each record's end offset counted from the first byte: records of 5 and 3 bytes
  // give {5, 8}, and the second is read from 5 to 8.
  const std::uint64_t start = m_ends.empty() ? 0 : m_ends.back();
  // The spool is made only for the first record after construction or Clear. When tmpfile fails,
  // the records are kept in m_memory instead.
  if (m_ends.empty() && m_spool == nullptr) m_spool = std::tmpfile();
  if (m_spool != nullptr) {
    if (std::fwrite(record.data(), 1, record.size(), m_spool) != record.size()) {
      m_ok = false;
      return false;
    }
  } else {
    m_memory += record;
  }
  m_ends.push_back(start + record.size());
  return true;
}

bool PackageBody::ForEachRecord(const std::function<bool(std::string_view)>& sink) const {
  if (!m_ok) return false;
  if (m_spool == nullptr) {
    std::uint64_t start = 0;
    for (const std::uint64_t end : m_ends) {
      if (!sink(std::string_view(m_memory).substr(start, end - start))) return false;
      start = end;
    }
    return true;
  }
  // pread reads the descriptor beneath stdio, so bytes still in the FILE buffer must be written
  // out first. pread also leaves the file position where it is, so later appends still go to the
  // end.
  if (std::fflush(m_spool) != 0) return false;
  std::string record;
  std::uint64_t start = 0;
  const int fd = ::fileno(m_spool);
  for (const std::uint64_t end : m_ends) {
    record.resize(end - start);
    std::size_t done = 0;
    while (done < record.size()) {
      const ssize_t got =
          ::pread(fd, record.data() + done, record.size() - done, static_cast<off_t>(start + done));
      if (got < 0 && errno == EINTR) continue;
      // A read of 0 means the file ended before the record did.
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    if (!sink(record)) return false;
    start = end;
  }
  return true;
}

std::string PackageBody::ToString() const {
  std::string all;
  ForEachRecord([&all](std::string_view record) {
    all += record;
    return true;
  });
  return all;
}

namespace {

// Creates a file beside path, lets produce fill it, flushes it to disk when durable, and renames
// it over path; on any failure the sibling is removed and path is left as it was.
bool WriteBesideThenRename(const std::filesystem::path& path, bool durable,
                           const std::function<bool(int fd)>& produce) {
  if (path.empty() || path.filename().empty()) return false;
  std::filesystem::path sibling;
  const int fd = CreateSibling(path, sibling);
  if (fd < 0) return false;
  // The file is synced before the rename so that path never names a file whose bytes have not
  // reached the disk.
  bool ok = produce(fd) && (!durable || ::fsync(fd) == 0);
  // The descriptor is closed in every case, and a failing close fails the write as well.
  ok = (::close(fd) == 0) && ok;
  std::error_code error;
  if (ok) {
    // The sibling lies in path's folder, so the rename replaces path in one step.
    std::filesystem::rename(sibling, path, error);
    ok = !error;
  }
  if (!ok) std::filesystem::remove(sibling, error);
  return ok;
}

}  // namespace

bool WritePackageFile(const std::filesystem::path& path, std::string_view header,
                      const PackageBody& body,
                      const std::function<std::string(std::string_view)>& transform,
                      std::string_view trailer) {
  if (!body.ok()) return false;
  return WriteBesideThenRename(path, true, [&](int fd) {
    return WriteAll(fd, header) && body.ForEachRecord([&](std::string_view record) {
      return transform ? WriteAll(fd, transform(record)) : WriteAll(fd, record);
    }) && WriteAll(fd, trailer);
  });
}

bool WritePictureFile(const std::filesystem::path& path, std::string_view bytes) {
  // Pictures skip the sync that packages get.
  return WriteBesideThenRename(path, false, [&](int fd) { return WriteAll(fd, bytes); });
}

}  // namespace marrowfin::pipeline
