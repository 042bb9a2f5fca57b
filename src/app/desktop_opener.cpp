/*
 * Open spawns the command with the target appended and starts one watcher thread per child. The
 * watcher reaps the child with waitpid and passes the result to Report, which queues the callback
 * onto the opener's thread. Watchers sleep in poll on the cancel pipe plus the process descriptor,
 * or wake every 100 ms without one. The destructor writes to the pipe to wake them all and then
 * joins them. A finished watcher sets its flag so the next Open joins and drops it.
 */
#include "app/desktop_opener.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

extern char** environ;

namespace marrowfin::app {
namespace {

// A descriptor that becomes readable when the process ends, or -1 where the kernel has none
// (before Linux 5.3); the wait then looks at the process every tenth of a second.
int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  // A failed call also yields -1 and falls back to timed polling.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

constexpr int kPollWithoutDescriptorMs = 100;

}  // namespace

struct DesktopOpener::Watch {
  std::thread thread;
  std::atomic<bool> finished{false};
};

DesktopOpener::DesktopOpener(std::vector<std::string> command, QObject* parent)
    : QObject(parent), m_command(std::move(command)) {
  // Without the pipe, Open reports failure for every target, since no watcher could be woken by
  // the destructor.
  if (pipe2(m_cancel, O_CLOEXEC) != 0) m_cancel[0] = m_cancel[1] = -1;
}

DesktopOpener::~DesktopOpener() {
  if (m_cancel[1] >= 0) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = write(m_cancel[1], &stop, 1);
  }
  std::vector<std::shared_ptr<Watch>> watches;
  {
    std::lock_guard lock(m_watchesMutex);
    watches.swap(m_watches);
  }
  for (const std::shared_ptr<Watch>& watch : watches)
    if (watch->thread.joinable()) watch->thread.join();
  for (const int fd : m_cancel)
    if (fd >= 0) close(fd);
}

void DesktopOpener::Open(const std::string& target, Done done) {
  JoinFinished();
  if (m_command.empty() || m_cancel[0] < 0) {
    Report(std::move(done), false);
    return;
  }
  std::vector<std::string> words = m_command;
  words.push_back(target);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The first word is searched on PATH and environ is passed on. A spawn failure is reported as
  // false through the same queued path.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    Report(std::move(done), false);
    return;
  }
  auto watch = std::make_shared<Watch>();
  std::lock_guard lock(m_watchesMutex);
  m_watches.push_back(watch);
  watch->thread = std::thread([this, pid, watch, done = std::move(done)]() mutable {
    WaitForExit(pid, watch, std::move(done));
  });
}

void DesktopOpener::WaitForExit(int pid, const std::shared_ptr<Watch>& watch, Done done) {
  const int processFd = OpenProcessDescriptor(pid);
  bool ended = false;
  int status = 0;
  for (;;) {
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    // WNOHANG makes this a check only. An error other than an interrupted call also ends the loop,
    // with no report.
    if (reaped == pid || (reaped < 0 && errno != EINTR)) {
      ended = reaped == pid;
      break;
    }
    // Without a descriptor only the pipe entry is passed, and the timeout lets waitpid look again
    // every 100 ms.
    pollfd fds[2] = {{m_cancel[0], POLLIN, 0}, {processFd, POLLIN, 0}};
    const int count = processFd >= 0 ? 2 : 1;
    const int ready =
        poll(fds, static_cast<nfds_t>(count), processFd >= 0 ? -1 : kPollWithoutDescriptorMs);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) break;  // the opener goes away
  }
  if (processFd >= 0) close(processFd);
  // A wait ended by the pipe reports nothing; a child ended by a signal counts as not opened.
  if (ended) Report(std::move(done), WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Set last, after the report is queued, so JoinFinished joins only threads with nothing left to
  // do.
  watch->finished = true;
}

void DesktopOpener::Report(Done done, bool opened) {
  if (!done) return;
  // Queued to this object: a report that arrives after the opener is gone is dropped with it.
  QMetaObject::invokeMethod(
      this, [done = std::move(done), opened] { done(opened); }, Qt::QueuedConnection);
}

void DesktopOpener::JoinFinished() {
  std::lock_guard lock(m_watchesMutex);
  std::erase_if(m_watches, [](const std::shared_ptr<Watch>& watch) {
    if (!watch->finished) return false;
    watch->thread.join();
    return true;
  });
}

}  // namespace marrowfin::app
