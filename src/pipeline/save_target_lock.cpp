#include "pipeline/save_target_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

// Reads what the holder wrote into the lock file (one short line).
std::string ReadHolder(int descriptor) {
  char buffer[256];
  const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, 0);
  if (got <= 0) return {};
  std::string holder(buffer, static_cast<std::size_t>(got));
  holder = holder.substr(0, holder.find('\n'));
  // Whatever the file holds goes into a message: only printable ASCII of it.
  for (char& c : holder) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  return holder;
}

// True when descriptor is still the file at path: a lock taken on a file that another run
// released (and so removed) meanwhile locks nothing anybody else looks at.
bool StillAtPath(int descriptor, const std::string& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(descriptor, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

text::Text LockPath(const SaveTarget& target) {
  return target.saveFolder + target.baseName + ".lock";
}

text::Text SaveTargetBusyMessage(const SaveTarget& target, std::string_view holder) {
  const std::size_t space = holder.rfind(' ');
  const text::Text who = space == std::string_view::npos
                             ? text::Text(holder)
                             : text::Text(holder.substr(0, space)) + GBK("，进程 ") +
                                   text::Text(holder.substr(space + 1));
  return GBK("另一个程序（") + who +
         GBK("）正在写这个数据包，请等它结束后再生成，或换一个保存路径：") + target.packagePath;
}

std::string ThisProcessText() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string name = error ? std::string("marrowfin") : program.filename().string();
  return name + " " + std::to_string(::getpid());
}

SaveTargetLock::Attempt SaveTargetLock::TryLock(const SaveTarget& target) {
  const std::string path = text::GbkToPath(LockPath(target)).string();
  // A few rounds at most: each further one needs another run to release in between.
  for (int round = 0; round < 16; ++round) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) return {nullptr, {}, errno};
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      std::string holder = error == EWOULDBLOCK ? ReadHolder(descriptor) : std::string();
      ::close(descriptor);
      if (error != EWOULDBLOCK) return {nullptr, {}, error};
      return {nullptr, holder.empty() ? std::string("?") : holder, 0};
    }
    if (!StillAtPath(descriptor, path)) {
      ::close(descriptor);
      continue;
    }
    const std::string holder = ThisProcessText() + "\n";
    if (::ftruncate(descriptor, 0) != 0 || ::pwrite(descriptor, holder.data(), holder.size(), 0) !=
                                               static_cast<ssize_t>(holder.size())) {
      const int error = errno == 0 ? EIO : errno;
      ::unlink(path.c_str());
      ::close(descriptor);
      return {nullptr, {}, error};
    }
    return {std::unique_ptr<SaveTargetLock>(new SaveTargetLock(descriptor, path)), {}, 0};
  }
  return {nullptr, "?", 0};
}

SaveTargetLock::SaveTargetLock(int descriptor, std::string path)
    : m_descriptor(descriptor), m_path(std::move(path)) {}

SaveTargetLock::~SaveTargetLock() {
  // Removed while still locked: a run waiting on this file finds it gone and takes a new one.
  ::unlink(m_path.c_str());
  ::close(m_descriptor);
}

}  // namespace marrowfin::pipeline
