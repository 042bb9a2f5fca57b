#pragma once
// PackageBody: the records a run has gathered, and the one-step writing of a package file.
//
// The records of a large run do not fit comfortably in memory (a description can be hundreds of
// kilobytes), so they are spooled to an anonymous temporary file as they arrive and copied into
// the package file when the run completes. The spool lies in the folder its owner names (a run:
// the package's own folder, where the room for the package is; a small temporary folder would
// fail a large run for no fault of the package's) and has no name, so nothing is left behind
// whatever ends the process. Each record's field markers "|*|" become double
// quotes as the record is appended; no marker can span two records, so the result is the same
// as replacing them in the whole body at the end.
//
// Thread safety: a PackageBody is not synchronised; the run guards it with the lock that also
// guards the success count. WritePackageFile may run on any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowfin::package {

/// The field marker that stands for each enclosing double quote while a record is gathered.
inline constexpr std::string_view kFieldMarker = "|*|";

class PackageBody {
 public:
  /// A body spooling into spoolFolder; an empty folder means $TMPDIR, else /tmp. A folder that
  /// takes no file breaks the body at once (ok() false).
  explicit PackageBody(std::filesystem::path spoolFolder = {});
  ~PackageBody();
  PackageBody(const PackageBody&) = delete;
  PackageBody& operator=(const PackageBody&) = delete;

  /// Forgets every record (the empty body of a new run).
  void Clear();
  /// Appends one record, its field markers replaced by double quotes. False (and the body marked
  /// broken) when the spool could not take it.
  bool Append(std::string_view recordWithMarkers);
  /// Appends one record whose bytes are final already (a record read back from a package file,
  /// where a "|*|" is text): nothing in it is replaced. False (and the body marked broken) when
  /// the spool could not take it.
  bool AppendFinal(std::string_view finalRecord);
  /// Puts a record in the place of the index-th one (0-based), as Append makes it; the body keeps
  /// its order. The spool keeps the old bytes, unread: a replacement is rare (a record made again
  /// in a retry round). False (and the body marked broken) when the spool could not take it.
  bool Replace(int index, std::string_view recordWithMarkers);
  /// The number of records appended since the last Clear.
  int RecordCount() const { return static_cast<int>(m_records.size()); }
  /// False once an append or a read of the spool failed since the last Clear.
  bool ok() const { return m_ok; }
  /// Why the spool failed (its errno); 0 while ok().
  int error() const { return m_error; }
  /// The folder the spool lies in.
  const std::filesystem::path& spoolFolder() const { return m_spoolFolder; }
  /// Hands each record (final bytes, "\r\n" included) to sink in order; stops and returns false
  /// when sink returns false or the spool cannot be read.
  bool ForEachRecord(const std::function<bool(std::string_view)>& sink) const;
  /// Puts the final bytes of the index-th record (0-based) into record; false when there is no
  /// such record or the spool cannot be read.
  bool ReadRecord(int index, std::string& record) const;
  /// All records as one text (for tests and small bodies).
  std::string ToString() const;

 private:
  struct Extent {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
  };

  // Adds the record's final bytes at the end of the spool; false when they could not be added.
  bool Spool(std::string_view finalRecord, Extent& extent);
  // Opens the spool; false (the body broken) when the folder takes no file.
  bool OpenSpool();
  // Marks the body broken for errno error; false.
  bool Fail(int error);
  // Reads the bytes of extent from the spool file into record; false when they cannot be read.
  bool ReadSpooled(const Extent& extent, std::string& record) const;

  std::filesystem::path m_spoolFolder;
  int m_spool = -1;               // anonymous file; -1 when none is open
  std::uint64_t m_spooled = 0;    // bytes in the spool
  std::vector<Extent> m_records;  // where each record lies, in the body's order
  bool m_ok = true;
  int m_error = 0;
};

/// Opens an anonymous file for reading and writing in folder (gone once closed, never seen by
/// another process): its descriptor, or -1 with errno set when the folder cannot take one.
int OpenAnonymousFile(const std::filesystem::path& folder);

/// Writes header, then each record of body passed through transform (identity when empty),
/// then trailer, to path in one step: a temporary file beside path, flushed, then renamed over
/// it, so a failure leaves any previous file whole and no partial file behind. False when any
/// step failed or the body is broken.
bool WritePackageFile(const std::filesystem::path& path, std::string_view header,
                      const PackageBody& body,
                      const std::function<std::string(std::string_view)>& transform = {},
                      std::string_view trailer = {});

/// Writes bytes to path whole (beside it, then renamed over it), without waiting for the disk:
/// a picture is either complete or absent. False when it could not be written.
bool WritePictureFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace marrowfin::package
