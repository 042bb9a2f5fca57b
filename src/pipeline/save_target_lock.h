#pragma once
// One run at a time per save target. Two runs writing the same package (or merging into it)
// would each read the old package, each write its own, and one would lose the other's records
// while both reported success; they would also set each other's journal aside. The package,
// its picture folder, its journal and its failed-items list all hang on the save folder and the
// base name ("p.csv" and "p.txt" share "p/"), so the lock is "<saveFolder><baseName>.lock".
//
// The lock is flock(2) on that file, held as long as the SaveTargetLock lives: the kernel drops
// it when the process ends however it ends, so a crash never leaves a stale lock. The file holds
// the holder's program name and process id, for the message of the run that is refused. It is
// removed when the lock is released; a run that took the lock of a file removed meanwhile takes
// it again on the file now at that name.
//
// Thread safety: a SaveTargetLock is owned by one run; two locks of one target conflict even in
// one process (each has its own open file description).

#include <memory>
#include <string>
#include <string_view>

#include "pipeline/save_target.h"
#include "text/text.h"

namespace marrowfin::pipeline {

/// The lock file of target: saveFolder + baseName + ".lock" (GBK).
text::Text LockPath(const SaveTarget& target);

class SaveTargetLock {
 public:
  /// Releases the lock and removes its file.
  ~SaveTargetLock();
  SaveTargetLock(const SaveTargetLock&) = delete;
  SaveTargetLock& operator=(const SaveTargetLock&) = delete;

  /// What TryLock found.
  struct Attempt {
    /// The lock, when taken.
    std::unique_ptr<SaveTargetLock> lock;
    /// When another run holds it: its program and process id as it wrote them ("marrowfin-cli
    /// 4242"), empty when they could not be read.
    std::string holder;
    /// When the lock file could not be made: the errno; 0 otherwise.
    int error = 0;
  };

  /// Takes the lock of target without waiting, naming this process in its file.
  static Attempt TryLock(const SaveTarget& target);

 private:
  SaveTargetLock(int descriptor, std::string path);

  int m_descriptor;
  std::string m_path;  // the file system's bytes
};

/// The message (GBK) of a run refused because holder ("<program> <pid>", TryLock's) is writing
/// target.
text::Text SaveTargetBusyMessage(const SaveTarget& target, std::string_view holder);

/// "<program> <pid>" of this process: the program's file name from /proc.
std::string ThisProcessText();

}  // namespace marrowfin::pipeline
