/*
 * Gathers a run's records in an unnamed spool file and streams them into a package file. Append,
 * AppendFinal and Replace all pass through Spool, which writes the bytes at the spool's end and
 * records their offset and length as an Extent; m_records keeps the extents in body order.
 * ForEachRecord and ReadRecord read the bytes back by extent with pread. Once Spool fails, m_ok
 * stays false and every later append or read is refused until Clear. WritePackageFile then puts
 * header, records and trailer through text::WriteFileAtomically.
 */
#include "package/package_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/atomic_file.h"
#include "text/text.h"

namespace marrowfin::package {

namespace {

// An empty TMPDIR counts as unset, so it falls back to /tmp rather than to an empty path.
std::filesystem::path DefaultSpoolFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

int OpenAnonymousFile(const std::filesystem::path& folder) {
  int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errno values are how open reports that the kernel or file system cannot make an unnamed
  // file. Any other failure, such as a missing folder or no permission, returns -1 at once with
  // errno as open left it.
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = (folder / ".spool-XXXXXX").string();
    // mkostemp rewrites the XXXXXX in place, so it needs the string's writable buffer. Unlinking
    // right after leaves the descriptor as the file's only reference.
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) ::unlink(name.c_str());
  }
  return descriptor;
}

// A failed open does not throw: the body is built anyway with ok() false and error() set.
PackageBody::PackageBody(std::filesystem::path spoolFolder)
    : m_spoolFolder(spoolFolder.empty() ? DefaultSpoolFolder() : std::move(spoolFolder)) {
  // Opened now, while the folder is surely there: the spool then lives on whatever becomes of
  // the folder's name during a run.
  OpenSpool();
}

bool PackageBody::OpenSpool() {
  m_spool = OpenAnonymousFile(m_spoolFolder);
  // Fail returns false, so this yields false only when the open failed, with the errno the open
  // left.
  return m_spool >= 0 || Fail(errno);
}

PackageBody::~PackageBody() {
  if (m_spool >= 0) ::close(m_spool);
}

// The spool is closed rather than truncated. The next Spool reopens it, so a body whose open
// failed gets a fresh attempt after Clear.
void PackageBody::Clear() {
  if (m_spool >= 0) ::close(m_spool);
  m_spool = -1;
  m_spooled = 0;
  m_records.clear();
  m_ok = true;
  m_error = 0;
}

bool PackageBody::Fail(int error) {
  m_ok = false;
  // A failing write that left errno at 0 (pwrite returning 0) still gives a nonzero error(), so
  // error() is nonzero whenever ok() is false.
  m_error = error != 0 ? error : EIO;
  return false;
}

bool PackageBody::Spool(std::string_view finalRecord, Extent& extent) {
  if (!m_ok) return false;
  if (m_spool < 0 && !OpenSpool()) return false;
  // Written through at once, so that a full disk fails the record that found it, not the
  // package at the end.
  for (std::size_t done = 0; done < finalRecord.size();) {
    const ssize_t wrote = ::pwrite(m_spool, finalRecord.data() + done, finalRecord.size() - done,
                                   static_cast<off_t>(m_spooled + done));
    if (wrote < 0 && errno == EINTR) continue;
    // A return of 0 is treated as failure so the loop cannot spin without progress.
    if (wrote <= 0) return Fail(errno);
    done += static_cast<std::size_t>(wrote);
  }
  // The extent is assigned only after every byte is written, so a failed Replace leaves its slot
  // pointing at the old record. Example: with m_spooled at 100 and a 40-byte record, the extent is
  // {100, 40} and m_spooled becomes 140.
  extent = {m_spooled, finalRecord.size()};
  m_spooled += finalRecord.size();
  return true;
}

bool PackageBody::Append(std::string_view recordWithMarkers) {
  return AppendFinal(text::ReplaceAll(recordWithMarkers, kFieldMarker, "\""));
}

bool PackageBody::AppendFinal(std::string_view finalRecord) {
  Extent extent;
  if (!Spool(finalRecord, extent)) return false;
  m_records.push_back(extent);
  return true;
}

bool PackageBody::Replace(int index, std::string_view recordWithMarkers) {
  if (index < 0 || index >= RecordCount()) return false;
  // The slot's extent is overwritten to point at the new bytes, which are written at the spool's
  // end; the old bytes stay unreferenced.
  return Spool(text::ReplaceAll(recordWithMarkers, kFieldMarker, "\""),
               m_records[static_cast<std::size_t>(index)]);
}

bool PackageBody::ReadSpooled(const Extent& extent, std::string& record) const {
  // A short read loops on; a read of 0 means the extent lies past the file's end and fails.
  record.resize(extent.size);
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t got = ::pread(m_spool, record.data() + done, record.size() - done,
                                static_cast<off_t>(extent.start + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool PackageBody::ForEachRecord(const std::function<bool(std::string_view)>& sink) const {
  if (!m_ok) return false;
  // One buffer is reused for every record, so the view sink gets is valid only during that call.
  std::string record;
  for (const Extent& extent : m_records) {
    if (!ReadSpooled(extent, record) || !sink(record)) return false;
  }
  return true;
}

bool PackageBody::ReadRecord(int index, std::string& record) const {
  if (!m_ok || index < 0 || index >= RecordCount()) return false;
  return ReadSpooled(m_records[static_cast<std::size_t>(index)], record);
}

std::string PackageBody::ToString() const {
  std::string all;
  // The result is ignored: on a failed read the text holds the records read before it.
  ForEachRecord([&all](std::string_view record) {
    all += record;
    return true;
  });
  return all;
}

bool WritePackageFile(const std::filesystem::path& path, std::string_view header,
                      const PackageBody& body,
                      const std::function<std::string(std::string_view)>& transform,
                      std::string_view trailer) {
  if (!body.ok()) return false;
  auto put = [](std::FILE* file, std::string_view bytes) {
    // Empty pieces, such as an empty trailer, are skipped rather than handed to fwrite.
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  };
  // Stops at the first failed put or failed record read and returns false, which the atomic writer
  // receives.
  const auto writeAll = [&](std::FILE* file) {
    return put(file, header) && body.ForEachRecord([&](std::string_view record) {
      return transform ? put(file, transform(record)) : put(file, record);
    }) && put(file, trailer);
  };
  return text::WriteFileAtomically(path, writeAll).ok();
}

bool WritePictureFile(const std::filesystem::path& path, std::string_view bytes) {
  return text::WriteFileAtomically(path, bytes, text::Durability::kUnsynced).ok();
}

}  // namespace marrowfin::package
