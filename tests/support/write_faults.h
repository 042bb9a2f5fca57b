#pragma once
// Write faults for the tests of the one-step writers (text, itemlist and pipeline tests include
// this file): a write run in a child process whose files may not grow past a size (EFBIG, as a
// file-size limit gives) or whose folder lies on a small file system of its own that is full
// (ENOSPC), and a child killed at a random moment while it writes.
//
// Each child is forked from the test process, runs only the write, reports through a pipe and
// ends with _exit, so nothing of the test framework runs twice.
//
// After a killed write a file must hold its old content or its new one, never a mix or a part:
// OldOrNewAfterKilledWrites checks that for any writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace marrowfin::testing {

enum class WriteFault {
  kFileTooLarge,  ///< RLIMIT_FSIZE with SIGXFSZ ignored: a write past the limit fails with EFBIG
  kDiskFull,      ///< the folder is a small tmpfs with room bytes left: ENOSPC
};

struct WriteFaultCase {
  const char* what;
  WriteFault fault;
  /// Bytes the write may put down before the fault; a negative value: that many bytes short of
  /// the whole new file.
  std::int64_t room;
};

/// Names the case in test output.
inline void PrintTo(const WriteFaultCase& faultCase, std::ostream* out) { *out << faultCase.what; }

/// The fault table every writer is tested with. The new content of each writer is larger than
/// 16 KiB, so that every case fails it.
inline std::vector<WriteFaultCase> WriteFaultCases() {
  return {
      {"FileSizeLimitZero", WriteFault::kFileTooLarge, 0},
      {"FileSizeLimitOneByte", WriteFault::kFileTooLarge, 1},
      {"FileSizeLimitAt4KiB", WriteFault::kFileTooLarge, 4096},
      {"FileSizeLimitOneByteShort", WriteFault::kFileTooLarge, -1},
      {"DiskFull", WriteFault::kDiskFull, 0},
      {"DiskFullAfter8KiB", WriteFault::kDiskFull, 8192},
  };
}

/// What a write under a fault did and left behind.
struct FaultedWrite {
  bool unavailable = false;  ///< the fault could not be arranged here (no mount namespace)
  bool ran = false;          ///< the child ran the write and reported back
  int result = -1;           ///< the write's result: 0 success, anything else a failure
  bool targetExists = false;
  std::string target;              ///< the target's bytes afterwards
  std::vector<std::string> names;  ///< every name in the folder afterwards, sorted
};

/// A write of the target path: 0 on success, else the error it reports (or any non-zero value).
using TargetWrite = std::function<int(const std::filesystem::path& target)>;

namespace internal {

inline bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

inline std::string ReadAllFrom(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

inline bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = WriteAllTo(fd, text);
  ::close(fd);
  return ok;
}

// Mounts a private 1 MiB tmpfs over folder in a mount namespace of the child's own (and a user
// namespace where the child may not make one otherwise); false when that is not permitted.
inline bool MountSmallDiskOver(const std::filesystem::path& folder) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  // Without this the new mount could propagate to the test's own namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
}

// Fills the file system of folder with a file named "filler", then gives back room bytes.
inline bool FillUpLeaving(const std::filesystem::path& folder, std::int64_t room) {
  const std::filesystem::path filler = folder / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  off_t size = 0;
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  const off_t kept = size - static_cast<off_t>(room);
  const bool ok = kept >= 0 && ::ftruncate(fd, kept) == 0;
  ::close(fd);
  return ok;
}

inline std::string RunFaultedChild(const WriteFaultCase& faultCase, std::int64_t room,
                                   const std::filesystem::path& folder,
                                   const std::filesystem::path& target, const std::string& old,
                                   const TargetWrite& write) {
  if (faultCase.fault == WriteFault::kDiskFull && !MountSmallDiskOver(folder)) {
    return "unavailable\n";
  }
  {
    std::ofstream out(target, std::ios::binary);
    out << old;
  }
  if (faultCase.fault == WriteFault::kDiskFull) {
    if (!FillUpLeaving(folder, room)) return "unavailable\n";
  } else {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(room), static_cast<rlim_t>(room)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "unavailable\n";
  }
  const int result = write(target);
  std::error_code error;
  const bool exists = std::filesystem::exists(target, error);
  const std::string bytes = exists ? ReadFile(target) : std::string();
  std::string report = "ran " + std::to_string(result) + " " + (exists ? "1" : "0") + " " +
                       std::to_string(bytes.size()) + "\n" + bytes;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name != "filler") report += name + "\n";
  }
  return report;
}

}  // namespace internal

/// Writes old to target (in folder, which must exist and be empty), then runs write(target) in a
/// child process under the fault of faultCase, with newSize the size of the file write makes when
/// nothing fails; reports what the write returned and what the folder holds afterwards.
inline FaultedWrite WriteUnderFault(const WriteFaultCase& faultCase, std::int64_t newSize,
                                    const std::filesystem::path& folder,
                                    const std::filesystem::path& target, const std::string& old,
                                    const TargetWrite& write) {
  const std::int64_t room = faultCase.room < 0 ? newSize + faultCase.room : faultCase.room;
  FaultedWrite outcome;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return outcome;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const std::string report =
        internal::RunFaultedChild(faultCase, room, folder, target, old, write);
    internal::WriteAllTo(pipeEnds[1], report);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  const std::string report = child > 0 ? internal::ReadAllFrom(pipeEnds[0]) : std::string();
  ::close(pipeEnds[0]);
  if (child > 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (report == "unavailable\n") {
    outcome.unavailable = true;
    return outcome;
  }
  std::istringstream in(report);
  std::string word;
  std::size_t size = 0;
  int exists = 0;
  if (!(in >> word >> outcome.result >> exists >> size) || word != "ran") return outcome;
  in.get();
  outcome.target.resize(size);
  in.read(outcome.target.data(), static_cast<std::streamsize>(size));
  outcome.targetExists = exists == 1;
  for (std::string name; std::getline(in, name);) outcome.names.push_back(name);
  std::sort(outcome.names.begin(), outcome.names.end());
  outcome.ran = true;
  return outcome;
}

/// Runs writeOnce(0), writeOnce(1), ... in a child process, kills the child with SIGKILL delay
/// after its first write ended and reaps it.
inline void KillWhileWriting(const std::function<void(int round)>& writeOnce,
                             std::chrono::microseconds delay) {
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(started[0]);
    writeOnce(0);
    internal::WriteAllTo(started[1], "s");
    for (int round = 1;; ++round) writeOnce(round);
  }
  ::close(started[1]);
  if (child > 0) {
    // The delay counts from the end of the first write: the first one is slow, as the fork's
    // copied memory is touched.
    char signal = 0;
    while (::read(started[0], &signal, 1) < 0 && errno == EINTR) {
    }
    // Not a wait for anything: the moment of the kill is what the test draws at random.
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(started[0]);
}

/// Kills writes of target rounds times, each at a random moment up to 20 ms after the first
/// write of its child (KillWhileWriting with writeOnce, which writes one of two contents by the
/// parity of its round), and checks after each kill that target holds exactly oneText or
/// otherText; the failure names the round and what target held. The moments come from the
/// test's random seed, so a failure repeats with --gtest_random_seed.
inline ::testing::AssertionResult OldOrNewAfterKilledWrites(
    const std::filesystem::path& target, const std::function<void(int round)>& writeOnce,
    const std::string& oneText, const std::string& otherText, int rounds = 20) {
  std::mt19937 random(static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed()));
  std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
  for (int round = 0; round < rounds; ++round) {
    KillWhileWriting(writeOnce, std::chrono::microseconds(delayMicroseconds(random)));
    std::error_code error;
    if (!std::filesystem::exists(target, error))
      return ::testing::AssertionFailure() << "round " << round << ": " << target << " is gone";
    const std::string now = ReadFile(target);
    if (now != oneText && now != otherText) {
      return ::testing::AssertionFailure()
             << "round " << round << ": " << target << " holds " << now.size()
             << " bytes, neither the " << oneText.size() << " of one write nor the "
             << otherText.size() << " of the other";
    }
  }
  return ::testing::AssertionSuccess();
}

/// The id of a process that has ended (a child that exited and was reaped).
inline pid_t EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return child;
}

/// Every name in folder, sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace marrowfin::testing
