#pragma once
// Files written in one step. The new content goes to a temporary file beside the target, is
// flushed (and for the files that must survive a power failure, synced to the disk) and is then
// renamed over the target. Whatever stops the write half-way (a full disk, a file-size limit, the
// process being killed), the target is either the previous file, whole, or the new one, whole.
//
// A temporary file is named "." + target name + ".tmp-" + process id + "-" + counter. A process
// that is killed while it writes leaves its temporary file behind; RemoveStaleTempFiles removes
// those whose process no longer runs. Synced writes do that for their own target before they
// start; the folders of unsynced writes (pictures) are cleaned by their owner, once per run.
//
// A target that is a symbolic link is followed: the file the link leads to is replaced in one
// step, beside it, and the link stays. A target that is no regular file (a folder, a FIFO, a
// device, a socket, or a link to one) is refused, never replaced.
//
// Thread safety: every function may run on any thread. Two writes of the same target at once
// each finish whole; the later rename wins.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace marrowfin::text {

/// How far a write waits for the disk before the rename.
enum class Durability {
  kSynced,    ///< file and folder are synced: the new file survives a power failure
  kUnsynced,  ///< only flushed: after a crash the file is whole or absent (pictures)
};

/// The outcome of a one-step write: error is 0 when the target was replaced, else the errno of
/// the step that failed (EIO when the producer failed without one).
struct WriteOutcome {
  int error = 0;
  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
};

/// The file a one-step write of a path replaces, and whether it may.
struct WriteTarget {
  /// The path, or for a symbolic link (a chain of them) the file it leads to, which may not
  /// exist yet.
  std::filesystem::path file;
  /// 0 when file is a regular file or nothing is there; EISDIR when it is a folder, EINVAL when
  /// it is another kind of file, ELOOP for links that lead round in a circle.
  int error = 0;
};

/// Follows path's links to the file a write replaces; a path that cannot be looked at (a
/// missing or unreadable folder on the way) is taken as it is, and the write then reports why.
WriteTarget ResolveWriteTarget(const std::filesystem::path& path);

/// Writes the content into a stream and returns false when that failed.
using FileProducer = std::function<bool(std::FILE*)>;

/// Writes path in one step with what produce writes into the temporary file's stream; on any
/// failure (of produce, a write, the flush, the sync or the rename) the temporary file is removed,
/// path is left as it was and the errno of the failed step is returned; a path that
/// ResolveWriteTarget refuses gives its error before anything is written. A synced write first
/// removes the stale temporary files of the target (RemoveStaleTempFiles). An existing target's
/// permission bits are carried over to the new file.
WriteOutcome WriteFileAtomically(const std::filesystem::path& path, const FileProducer& produce,
                                 Durability durability = Durability::kSynced);
/// Writes bytes to path in one step, as above.
WriteOutcome WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                 Durability durability = Durability::kSynced);

/// Makes path hold the bytes of the file source, in one step as above (unsynced): a hard link to
/// source where the file system allows one (no bytes copied, no room taken), else a copy. The two
/// names then stand for the same bytes; neither may be changed in place afterwards (every write of
/// this module replaces a file, it never changes one).
WriteOutcome PlaceCopyAtomically(const std::filesystem::path& source,
                                 const std::filesystem::path& path);

/// The name of the temporary file that process pid uses for its counter-th write of a target
/// named targetName.
std::string TempFileName(std::string_view targetName, long pid, unsigned long counter);

/// Which folders RemoveStaleTempFiles looks into.
enum class FolderScope { kFolderOnly, kWithSubfolders };

/// Removes the temporary files that writes of processes no longer running left in folder (and
/// its subfolders with kWithSubfolders): regular files whose name has the form TempFileName gives,
/// for targetName only when it is not empty, and whose process id names no live process. Files
/// of live processes (this one included) stay. Returns the number removed; 0 when the folder
/// cannot be read.
int RemoveStaleTempFiles(const std::filesystem::path& folder, std::string_view targetName = {},
                         FolderScope scope = FolderScope::kFolderOnly);

/// True when this process can create a file in folder (found out by creating and removing one
/// with the name of a temporary file, the only sure test: permission bits say nothing for a
/// privileged user or a read-only mount).
bool CanCreateFilesIn(const std::filesystem::path& folder);

/// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, so that it is reported as
/// any failed write is, instead of the signal SIGXFSZ ending the process without a word. Called
/// once by each program at start-up.
void FailWritesPastTheFileSizeLimit();

}  // namespace marrowfin::text
