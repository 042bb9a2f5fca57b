// Runs the built marrowfin-cli against the demo marketplace started in this process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "market/market_server.h"
#include "text/gbk.h"

extern char** environ;

namespace marrowfin::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// One run of the program with its own program folder; both outputs captured.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const fs::path& home) {
    int outPipe[2];
    int errPipe[2];
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    std::vector<std::string> argStrings{MARROWFIN_CLI_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings{"MARROWFIN_HOME=" + home.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).starts_with("MARROWFIN_HOME=")) continue;
      envStrings.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    EXPECT_EQ(posix_spawn(&m_pid, MARROWFIN_CLI_PATH, &actions, nullptr, argv.data(), envp.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    m_out = outPipe[0];
    m_err = errPipe[0];
  }
  ~CliProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
  }

  // Reads output until until() holds or the deadline passes; false on the deadline.
  bool ReadUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!until()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
      Drain(fds[0], m_out, m_result.out);
      Drain(fds[1], m_err, m_result.err);
      if (m_out < 0 && m_err < 0) return until();
    }
    return true;
  }

  void Signal(int signal) { ::kill(m_pid, signal); }

  // Waits for the end (at most limit, then kills the program and fails the test).
  CliResult Finish(std::chrono::milliseconds limit = 60s) {
    const bool closed = ReadUntil([&] { return m_out < 0 && m_err < 0; }, limit);
    EXPECT_TRUE(closed) << "marrowfin-cli did not end in time; stderr so far:\n" << m_result.err;
    if (!closed) ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_result;
  }

  const CliResult& sofar() const { return m_result; }

 private:
  // Appends what fd has; closes it at its end.
  static void Drain(const pollfd& polled, int& fd, std::string& into) {
    if (fd < 0 || (polled.revents & (POLLIN | POLLHUP)) == 0) return;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    into.append(buffer, static_cast<std::size_t>(n));
  }

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  CliResult m_result;
};

class CliPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = fs::temp_directory_path() /
             ("marrowfin-cli-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_home);
    fs::create_directories(m_home / "options");
  }
  void TearDown() override {
    m_server.reset();
    fs::remove_all(m_home);
  }

  void StartMarket(market::FaultOptions faults = {}) {
    market::MarketOptions options;
    options.port = 0;
    options.catalog.items = 24;
    options.faults = faults;
    m_server = std::make_unique<market::MarketServer>(options);
    ASSERT_NE(m_server->Start(), 0);
    PointEndpointsAt(m_server->BaseUrl(), m_server->ConnectTo());
  }
  void PointEndpointsAt(const std::string& base, const std::string& connectTo) {
    std::ofstream(m_home / "options" / "endpoints.ini")
        << "[vendor]\nbase=" << base << "\n[network]\nconnect_to=" << connectTo << "\n";
  }
  // A list file of the first count offers of the catalog (GBK, as the program writes it).
  fs::path WriteList(int count, const std::string& extraLines = "") {
    std::string content;
    const auto& offers = m_server->catalog().offers();
    for (int i = 0; i < count && i < static_cast<int>(offers.size()); ++i) {
      content += text::Utf8ToGbk(offers[i].name) + "||" + offers[i].offerId + "||1.00||" +
                 offers[i].detailUrl + "\r\n";
    }
    content += extraLines;
    const fs::path path = m_home / "list.txt";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  CliResult Run(const std::vector<std::string>& args) { return CliProcess(args, m_home).Finish(); }

  fs::path m_home;
  std::unique_ptr<market::MarketServer> m_server;
};

// Every line of stderr is a whole line; the activity-log lines begin with the date-time text.
void ExpectLogLines(const std::string& err) {
  EXPECT_EQ(err.find('\r'), std::string::npos);
  EXPECT_EQ(err.find("\x1b["), std::string::npos) << "progress display off a terminal";
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n');
  const std::regex logLine("^\\d{4}年\\d{1,2}月\\d{1,2}日.*");
  std::istringstream lines(err);
  int logLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, logLine)) ++logLines;
  }
  EXPECT_GT(logLines, 3);
}

TEST_F(CliPackageTest, PackagesTheListAndSaysWhereItIs) {
  StartMarket();
  const fs::path list = WriteList(6);
  const fs::path package = m_home / "out" / "demo.csv";
  const CliResult result = Run({"package", list.string(), "--out", package.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("package: " + package.string() + "\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("pictures: " + (m_home / "out" / "demo").string() + "\n"),
            std::string::npos)
      << result.out;
  ExpectLogLines(result.err);
  EXPECT_NE(result.err.find("实际宝贝数量为6"), std::string::npos);
  EXPECT_NE(result.err.find("文件写成功！"), std::string::npos);
  EXPECT_NE(result.err.find("成功下载： 6"), std::string::npos);

  std::ifstream in(package, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(written.find(m_server->catalog().offers()[i].offerId), std::string::npos) << i;
  }
  EXPECT_FALSE(fs::is_empty(m_home / "out" / "demo"));
}

TEST_F(CliPackageTest, FailedItemsAreListedBesideThePackageAndTheRoundsAreSaid) {
  StartMarket();
  const fs::path package = m_home / "out" / "demo.csv";
  const fs::path failedList = m_home / "out" / "demo.failed.txt";
  const std::string unknown = "unknown||999999||2.00||http://detail.1688.com/offer/999999.html\r\n";
  CliResult result = Run({"package", WriteList(3, unknown).string(), "--out", package.string(),
                          "--retry-rounds", "2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("retry rounds: 2\n"), std::string::npos) << result.err;
  // The unknown offer's answer is read well but has no title: no round runs it again.
  EXPECT_EQ(result.err.find("轮重试"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("failed: " + failedList.string() + "\n"), std::string::npos)
      << result.out;
  std::ifstream in(failedList, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), unknown);

  // From the settings file when no option is given; nothing failed: no list, and the earlier one
  // is gone.
  std::ofstream(m_home / "options" / "options.ini") << "[RETRY]\r\nrounds=1\r\n";
  result = Run({"package", WriteList(3).string(), "--out", package.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("retry rounds: 1\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("failed:"), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(failedList));

  // The default says nothing of rounds.
  fs::remove(m_home / "options" / "options.ini");
  result = Run({"package", WriteList(1).string(), "--out", package.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.find("retry rounds"), std::string::npos) << result.err;
}

TEST_F(CliPackageTest, RefusalsAndFailuresExitWithOne) {
  StartMarket();
  const fs::path list = WriteList(2);
  std::ofstream(m_home / "empty.txt") << "not||a||row\r\n";
  std::ofstream(m_home / "blocker") << "a file where a folder is needed";
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"package", (m_home / "missing.txt").string(), "--out", "x.csv"}, "cannot read"},
      {{"package", (m_home / "empty.txt").string(), "--out", "x.csv"}, "holds no items"},
      {{"package", list.string(), "--out", (m_home / "blocker" / "p.csv").string()},
       "could not be written"},
  };
  for (const auto& c : cases) {
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.says << "\n" << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

TEST_F(CliPackageTest, TooManyRowsIsRefusedWithTheMessage) {
  StartMarket();
  std::string lines;
  for (int i = 0; i < 1001; ++i) lines += "n||" + std::to_string(i) + "||p||a\r\n";
  const CliResult result =
      Run({"package", WriteList(0, lines).string(), "--out", (m_home / "p.csv").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("每次采集数量不超过1000个"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(m_home / "p.csv"));
}

TEST_F(CliPackageTest, NoCredentialsEndsWithTheStartupFailure) {
  StartMarket();
  const fs::path list = WriteList(2);
  const std::string base = m_server->BaseUrl();
  const std::string connectTo = m_server->ConnectTo();
  m_server->Stop();  // nobody listens on the port any more
  PointEndpointsAt(base, connectTo);
  const CliResult result = Run({"package", list.string(), "--out", (m_home / "p.csv").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("预定信息 加载失败，请重新启动--"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(m_home / "p.csv"));
}

TEST_F(CliPackageTest, UsageErrorsExitWithTwoAndTheUsage) {
  const std::vector<std::string> cases[] = {
      {}, {"package"}, {"package", "l.txt"}, {"package", "l.txt", "--out", "p", "--type", "x"}};
  for (const auto& args : cases) {
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("usage: marrowfin-cli package"), std::string::npos);
  }
  const CliResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: marrowfin-cli package"), std::string::npos);
}

TEST_F(CliPackageTest, InterruptStopsTheRunWithoutAPackage) {
  market::FaultOptions faults;
  faults.hangPaths = {"/openapi/*"};  // every item request waits until the run is stopped
  StartMarket(faults);
  const fs::path list = WriteList(6);
  const fs::path package = m_home / "p.csv";
  CliProcess process({"package", list.string(), "--out", package.string()}, m_home);
  ASSERT_TRUE(process.ReadUntil(
      [&] { return process.sofar().err.find("开始下载") != std::string::npos; }, 30s))
      << process.sofar().err;
  process.Signal(SIGINT);
  const CliResult result = process.Finish(20s);
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_NE(result.err.find("stopped"), std::string::npos);
  EXPECT_EQ(result.err.find("文件写"), std::string::npos);
  EXPECT_FALSE(fs::exists(package));
}

}  // namespace
}  // namespace marrowfin::cli
