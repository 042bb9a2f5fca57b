#pragma once
// Runs a program as a child process, the way a user would from a shell: for a program of this
// project its own program folder (MARROWFIN_HOME), the rest of the environment inherited, stdout
// and stderr captured.
//
//   const CliResult result = RunCli(MARROWFIN_CLI_PATH, {"package", list, "--out", p}, home);
//   EXPECT_EQ(result.exitCode, 0) << result.err;
//
// Ownership: a CliProcess owns its child; destroying it kills a child still running and reaps it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace marrowfin::testing {

struct CliResult {
  int exitCode = -1;  ///< the exit status, 128 + the signal's number when a signal ended it
  std::string out;
  std::string err;
};

/// One run of a program; both outputs are read while it runs, so it never blocks on a full pipe.
class CliProcess {
 public:
  /// Starts program with args (program's own name comes first by itself) and MARROWFIN_HOME set
  /// to home (left as it is when home is empty); a failure to start fails the test, and Finish
  /// then returns at once.
  CliProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& home);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  /// Reads output until until() holds or limit has passed, asking until() after each piece of
  /// output and every few milliseconds in between; false when limit passed first or the
  /// program closed its outputs.
  bool ReadUntil(const std::function<bool()>& until, std::chrono::milliseconds limit);
  /// Sends signal to the program.
  void Signal(int signal);
  /// Reads until the program closes both outputs and reaps it; after limit the test fails and the
  /// program is killed.
  CliResult Finish(std::chrono::milliseconds limit = std::chrono::seconds(60));
  /// What has been read so far.
  const CliResult& sofar() const { return m_result; }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  CliResult m_result;
};

/// Runs program with args and MARROWFIN_HOME set to home (left as it is when home is empty) to
/// its end (at most limit, after which the test fails and the program is killed).
CliResult RunCli(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& home = {},
                 std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace marrowfin::testing
