/*
 * Tests that a save target admits one run at a time. TryLock returns an Attempt whose lock is held
 * until it is reset, and a lock file named after the base name records the holder's process text.
 * A second attempt on any path with the same base name gets no lock, no error and the holder's
 * text, and releasing the lock removes the file. A forked child that exits while holding the lock
 * shows that the lock does not outlive its process. A folder that cannot take the file reports an
 * error instead of a holder.
 */
#include "pipeline/save_target_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;

class SaveTargetLockTest : public ::testing::Test {
 protected:
  // Builds a target inside the test's own temporary folder, so each test starts with no lock
  // files.
  SaveTarget Target(const std::string& name) const {
    return SaveTarget::FromPath((folder / name).string());
  }

  testing::TempFolder m_temp{"marrowfin-lock"};
  // Declared after m_temp because members initialise in declaration order, so the temporary folder
  // already exists here.
  const fs::path folder = m_temp.path();
};

TEST_F(SaveTargetLockTest, ASecondRunOfTheTargetIsRefusedAndToldWhoHoldsIt) {
  SaveTargetLock::Attempt first = SaveTargetLock::TryLock(Target("p.csv"));
  ASSERT_NE(first.lock, nullptr);
  EXPECT_EQ(testing::ReadFile(folder / "p.lock"), ThisProcessText() + "\n");

  // "p.txt" writes the same picture folder, journal and failed-items list.
  for (const char* name : {"p.csv", "p.txt"}) {
    const SaveTargetLock::Attempt second = SaveTargetLock::TryLock(Target(name));
    EXPECT_EQ(second.lock, nullptr) << name;
    // An error of 0 with no lock is what tells a busy target apart from one that could not be
    // locked at all.
    EXPECT_EQ(second.error, 0) << name;
    EXPECT_EQ(second.holder, ThisProcessText()) << name;
  }
  // Another base name is another target.
  EXPECT_NE(SaveTargetLock::TryLock(Target("q.csv")).lock, nullptr);

  // Dropping the lock pointer releases the target and deletes its lock file.
  first.lock.reset();
  EXPECT_FALSE(fs::exists(folder / "p.lock"));
  EXPECT_NE(SaveTargetLock::TryLock(Target("p.txt")).lock, nullptr);
}

TEST_F(SaveTargetLockTest, AProcessThatDiesWithTheLockLeavesNoStaleLock) {
  // The child takes the lock and then calls _exit, which skips destructors, so nothing in the
  // child releases it; its exit code is 0 only if it got the lock.
  const pid_t child = ::fork();
  if (child == 0) {
    // Ends without releasing: as a crash or kill -9 would.
    const SaveTargetLock::Attempt held = SaveTargetLock::TryLock(Target("p.csv"));
    ::_exit(held.lock != nullptr ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(folder / "p.lock"));  // its file stays, its lock does not

  // The file left by the child is taken over, and its contents are rewritten with this process's
  // text.
  const SaveTargetLock::Attempt after = SaveTargetLock::TryLock(Target("p.csv"));
  ASSERT_NE(after.lock, nullptr);
  EXPECT_EQ(testing::ReadFile(folder / "p.lock"), ThisProcessText() + "\n");
}

TEST_F(SaveTargetLockTest, AFolderThatTakesNoFileIsAnErrorNotABusyTarget) {
  const SaveTargetLock::Attempt attempt =
      SaveTargetLock::TryLock(SaveTarget::FromPath((folder / "missing/p.csv").string()));
  EXPECT_EQ(attempt.lock, nullptr);
  EXPECT_NE(attempt.error, 0);
  EXPECT_TRUE(attempt.holder.empty());
}

TEST(SaveTargetBusyMessageTest, NamesTheProgramAndItsProcess) {
  const SaveTarget target = SaveTarget::FromPath("/d/p.csv");
  EXPECT_EQ(text::GbkToUtf8(SaveTargetBusyMessage(target, "marrowfin-cli 4242")),
            "另一个程序（marrowfin-cli，进程 4242）正在写这个数据包，请等它结束后再生成，"
            "或换一个保存路径：/d/p.csv");
}

}  // namespace
}  // namespace marrowfin::pipeline
