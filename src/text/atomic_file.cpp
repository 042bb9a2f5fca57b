#include "text/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <system_error>

namespace marrowfin::text {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMarker = ".tmp-";

std::atomic<unsigned long> g_tempCounter{0};

// Creates a new temporary file beside path; -1 (errno set) when none could be made.
int CreateTempBeside(const fs::path& path, fs::path& temp) {
  const std::string targetName = path.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path.parent_path() / TempFileName(targetName, ::getpid(), g_tempCounter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A file replaced by a rename would otherwise lose the permissions the user gave it.
void CarryOverPermissions(const fs::path& path, int fd) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    ::fchmod(fd, info.st_mode & 07777);
  }
}

// The rename is only durable once the folder's entry is on the disk. A file system that cannot
// sync folders still has the new file in place, so a failure here is not the write's failure.
void SyncFolder(const fs::path& folder) {
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct TempNameParts {
  std::string_view targetName;
  pid_t pid = 0;
};

// The parts of a name of the form TempFileName gives, or nothing for any other name.
std::optional<TempNameParts> ParseTempFileName(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  const std::size_t marker = name.rfind(kTempMarker);
  if (marker == std::string_view::npos || marker < 2) return std::nullopt;
  const std::string_view numbers = name.substr(marker + kTempMarker.size());
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pidText = numbers.substr(0, dash);
  if (!AllDigits(pidText) || !AllDigits(numbers.substr(dash + 1))) return std::nullopt;
  long pid = 0;
  const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  if (error != std::errc() || end != pidText.data() + pidText.size() || pid <= 0 || pid > INT_MAX) {
    return std::nullopt;
  }
  return TempNameParts{name.substr(1, marker - 1), static_cast<pid_t>(pid)};
}

// A process of another user answers EPERM: it runs, and its file stays.
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool RemoveIfStale(const fs::directory_entry& entry, std::string_view targetName) {
  std::error_code error;
  if (entry.symlink_status(error).type() != fs::file_type::regular) return false;
  const std::string name = entry.path().filename().string();
  const std::optional<TempNameParts> parts = ParseTempFileName(name);
  if (!parts || (!targetName.empty() && parts->targetName != targetName)) return false;
  if (ProcessRuns(parts->pid)) return false;
  return fs::remove(entry.path(), error);
}

// Linux follows at most this many links in one path.
constexpr int kMaxLinks = 40;

// The file a write of target replaces, or EINVAL for a path that names no file.
WriteTarget FileToReplace(const fs::path& target) {
  if (target.empty() || target.filename().empty()) return {target, EINVAL};
  WriteTarget resolved = ResolveWriteTarget(target);
  if (resolved.error == 0 && resolved.file.filename().empty()) resolved.error = EINVAL;
  return resolved;
}

}  // namespace

WriteTarget ResolveWriteTarget(const fs::path& path) {
  fs::path file = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {file, 0};
    if (S_ISDIR(info.st_mode)) return {file, EISDIR};
    if (!S_ISLNK(info.st_mode)) return {file, EINVAL};
    std::error_code error;
    const fs::path leadsTo = fs::read_symlink(file, error);
    if (error) return {file, error.value()};
    // A relative link is read from the folder that holds it.
    file = leadsTo.is_absolute() ? leadsTo : file.parent_path() / leadsTo;
  }
  return {path, ELOOP};
}

std::string TempFileName(std::string_view targetName, long pid, unsigned long counter) {
  return "." + std::string(targetName) + std::string(kTempMarker) + std::to_string(pid) + "-" +
         std::to_string(counter);
}

WriteOutcome WriteFileAtomically(const fs::path& target, const FileProducer& produce,
                                 Durability durability) {
  const WriteTarget resolved = FileToReplace(target);
  if (resolved.error != 0) return {resolved.error};
  const fs::path& path = resolved.file;
  if (durability == Durability::kSynced) {
    RemoveStaleTempFiles(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                         path.filename().string());
  }
  fs::path temp;
  const int fd = CreateTempBeside(path, temp);
  if (fd < 0) return {errno};
  CarryOverPermissions(path, fd);
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return {error};
  }
  int error = 0;
  errno = 0;
  if (!produce(file) || std::ferror(file) != 0) error = errno != 0 ? errno : EIO;
  if (error == 0 && std::fflush(file) != 0) error = errno;
  // The data must be on the disk before the rename makes it the file, or a power failure could
  // leave an empty file in place of the previous one.
  if (error == 0 && durability == Durability::kSynced && ::fsync(::fileno(file)) != 0) {
    error = errno;
  }
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return {error};
  }
  if (durability == Durability::kSynced) SyncFolder(path.parent_path());
  return {};
}

WriteOutcome PlaceCopyAtomically(const fs::path& source, const fs::path& target) {
  const WriteTarget resolved = FileToReplace(target);
  if (resolved.error != 0) return {resolved.error};
  const fs::path& path = resolved.file;
  const std::string targetName = path.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path temp =
        path.parent_path() / TempFileName(targetName, ::getpid(), g_tempCounter++);
    if (::link(source.c_str(), temp.c_str()) == 0) {
      const int error = ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
      // Where path is a link to source already, rename succeeds without doing anything and the
      // temporary name stays: it goes, whichever way the rename went.
      ::unlink(temp.c_str());
      return {error};
    }
    if (errno == EEXIST) continue;
    // No hard links here (another file system, FAT, the link limit): the bytes are copied.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP &&
        errno != EOPNOTSUPP)
      return {errno};
    break;
  }
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) return {errno};
  const WriteOutcome outcome = WriteFileAtomically(
      path,
      [in](std::FILE* out) {
        char buffer[64 * 1024];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
          if (std::fwrite(buffer, 1, got, out) != got) return false;
        }
        return std::ferror(in) == 0;
      },
      Durability::kUnsynced);
  std::fclose(in);
  return outcome;
}

WriteOutcome WriteFileAtomically(const fs::path& path, std::string_view bytes,
                                 Durability durability) {
  return WriteFileAtomically(
      path,
      [bytes](std::FILE* file) {
        // An empty view may hold no pointer at all, which fwrite must not be given.
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
      },
      durability);
}

int RemoveStaleTempFiles(const fs::path& folder, std::string_view targetName, FolderScope scope) {
  int removed = 0;
  std::error_code error;
  if (scope == FolderScope::kWithSubfolders) {
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (RemoveIfStale(*it, targetName)) ++removed;
    }
  } else {
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      if (RemoveIfStale(*it, targetName)) ++removed;
    }
  }
  return removed;
}

bool CanCreateFilesIn(const std::filesystem::path& folder) {
  static std::atomic<unsigned long> probes{0};
  // Named as a temporary file, so that a process killed before it removes the probe leaves
  // nothing that is not cleaned up.
  const std::filesystem::path probe =
      folder / TempFileName("write-check", static_cast<long>(::getpid()), probes++);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return true;
}

void FailWritesPastTheFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace marrowfin::text
