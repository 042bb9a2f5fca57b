/*
 * Runs a program as a child process for tests and collects its standard output and error. The
 * constructor spawns it with both streams on pipes, optionally setting MARROWFIN_HOME. ReadUntil
 * polls the pipes, appending to the result, until a condition holds, the output ends or a deadline
 * passes. Finish waits for both pipes to close, reaps the child and records its exit code. The
 * destructor kills and reaps a child Finish never reaped, and RunCli runs the whole cycle in one
 * call.
 */
#include "support/cli_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

extern char** environ;

namespace marrowfin::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHomeVariable = "MARROWFIN_HOME=";
constexpr std::chrono::milliseconds kRecheckInterval{10};

// Appends what fd has to into; closes fd at its end.
void Drain(const pollfd& polled, int& fd, std::string& into) {
  // A read of 0 or an error closes the pipe and sets fd to -1, which tells the callers this stream
  // has ended.
  if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(fd);
    fd = -1;
    return;
  }
  into.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

CliProcess::CliProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& home) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // O_CLOEXEC keeps the child from inheriting the original pipe ends; the dup2 copies onto
  // descriptors 1 and 2 stay open across exec.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for " << program;
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      if (fd >= 0) ::close(fd);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argStrings, which must outlive posix_spawn.
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  // With a home given, its entry goes first and any inherited MARROWFIN_HOME entry is dropped, so
  // the child sees only one. Without a home, the environment passes unchanged.
  if (!home.empty()) envStrings.push_back(std::string(kHomeVariable) + home.string());
  for (char** e = environ; *e != nullptr; ++e) {
    if (home.empty() || !std::string_view(*e).starts_with(kHomeVariable))
      envStrings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const int spawned =
      posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent's write ends were closed just above, so the read ends reach end-of-file once the
  // child exits. After a failed spawn they reach it at once.
  m_out = outPipe[0];
  m_err = errPipe[0];
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": error " << spawned;
    m_pid = -1;
  }
}

CliProcess::~CliProcess() {
  // A child still running when the object goes away is killed and reaped, so it does not outlive
  // the test.
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  if (m_out >= 0) ::close(m_out);
  if (m_err >= 0) ::close(m_err);
}

bool CliProcess::ReadUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!until()) {
    if (m_out < 0 && m_err < 0) return false;  // nothing more will come
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    // until() may wait for something besides the output (a file, a server's counters): it is
    // asked again at least this often while the program is silent.
    if (::poll(fds, 2, static_cast<int>(std::min(left, kRecheckInterval).count())) <= 0) continue;
    Drain(fds[0], m_out, m_result.out);
    Drain(fds[1], m_err, m_result.err);
  }
  return true;
}

void CliProcess::Signal(int signal) {
  if (m_pid > 0) ::kill(m_pid, signal);
}

CliResult CliProcess::Finish(std::chrono::milliseconds limit) {
  const bool closed = ReadUntil([&] { return m_out < 0 && m_err < 0; }, limit);
  // A child that never started has m_pid -1 and nothing to wait for.
  if (m_pid <= 0) return m_result;  // it never started
  EXPECT_TRUE(closed) << "the program did not end in time; stderr so far:\n" << m_result.err;
  // Killed on timeout, so the waitpid below cannot block.
  if (!closed) ::kill(m_pid, SIGKILL);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
  // A death by signal becomes 128 plus the signal number, so SIGKILL (9) gives 137.
  m_result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m_result;
}

CliResult RunCli(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& home, std::chrono::milliseconds limit) {
  return CliProcess(program, args, home).Finish(limit);
}

}  // namespace marrowfin::testing
