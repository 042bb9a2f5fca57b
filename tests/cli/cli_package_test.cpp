// Runs the built marrowfin-cli against the demo marketplace started in this process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "market/market_server.h"
#include "pipeline/save_target.h"
#include "pipeline/save_target_lock.h"
#include "pipeline/stages/description.h"
#include "support/cli_runner.h"
#include "support/demo_market.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::CliProcess;
using testing::CliResult;

class CliPackageTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(m_home / "options"); }
  void TearDown() override { m_server.reset(); }

  void StartMarket(market::FaultOptions faults = {}) {
    market::MarketOptions options;
    options.catalog.items = 24;
    options.faults = faults;
    m_server = testing::StartDemoMarket(options);
    ASSERT_NE(m_server, nullptr);
    PointEndpointsAt(m_server->BaseUrl(), m_server->ConnectTo());
  }
  void PointEndpointsAt(const std::string& base, const std::string& connectTo) {
    ASSERT_TRUE(testing::WriteEndpointsIni(m_home, base, connectTo));
  }
  // A list file of the first count offers of the catalog (GBK, as the program writes it).
  fs::path WriteList(int count, const std::string& extraLines = "") {
    std::string content;
    const auto& offers = m_server->catalog().offers();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) && i < offers.size(); ++i)
      content += testing::ListFileLine(offers[i]);
    content += extraLines;
    const fs::path path = m_home / "list.txt";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  CliResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(MARROWFIN_CLI_PATH, args, m_home);
  }

  testing::TempFolder m_temp{"marrowfin-cli"};
  const fs::path m_home = m_temp.path();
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

  const std::string written = testing::ReadFile(package);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(written.find(m_server->catalog().offers()[static_cast<std::size_t>(i)].offerId),
              std::string::npos)
        << i;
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
  ASSERT_EQ(result.exitCode, 3) << result.err;  // an item failed
  EXPECT_NE(result.err.find("retry rounds: 2\n"), std::string::npos) << result.err;
  // The unknown offer's answer is read well but has no title: no round runs it again.
  EXPECT_EQ(result.err.find("轮重试"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("failed: " + failedList.string() + "\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(testing::ReadFile(failedList), unknown);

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
  const fs::path list = WriteList(6);
  std::ofstream(m_home / "empty.txt") << "not||a||row\r\n";
  const fs::path limited = m_home / "limited.csv";
  const struct {
    std::vector<std::string> args;
    const char* says;
    bool fileSizeLimited;  // files of the program may not grow past 512 bytes
  } cases[] = {
      {{"package", (m_home / "missing.txt").string(), "--out", "x.csv"}, "cannot read", false},
      {{"package", (m_home / "empty.txt").string(), "--out", "x.csv"}, "holds no items", false},
      {{"package", list.string(), "--out", limited.string()}, "could not be written", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // The shell sets the limit and ignores the signal that would end the program at it, so a
    // write past it fails as on a full disk.
    std::vector<std::string> args = c.args;
    if (c.fileSizeLimited)
      args.insert(args.begin(),
                  {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", MARROWFIN_CLI_PATH});
    const CliResult result =
        c.fileSizeLimited ? testing::RunCli("/bin/sh", args, m_home) : Run(args);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("package:"), std::string::npos) << result.out;
  }
  EXPECT_FALSE(fs::exists(limited));
}

// Each output path that a run could not write to is refused with its message before anything
// is downloaded, and nothing of it is made.
TEST_F(CliPackageTest, RefusedOutputPathsExitWithTwoBeforeAnyDownload) {
  const std::string kNotAFile =
      "这个位置已有的不是普通文件（文件夹、管道、设备等），无法写入，请更换保存路径：";
  const std::string kUnfitForAddresses =
      "保存路径中有描述图片地址不能含有的字符（双引号、问号、反斜杠或控制字符），请更换保存路径：";
  StartMarket();
  const fs::path list = WriteList(2);
  std::ofstream(m_home / "blocker") << "a file where a folder is needed";
  std::ofstream(m_home / "taken") << "a file where the picture folder goes";
  const std::string h = m_home.string() + "/";
  const struct {
    std::string out;
    std::string says;
    const char* notMade;  // a folder the refusal must not have made (relative to home)
  } cases[] = {
      {h + "out.d/shop", "请检查文件名是否正确！", "out.d"},
      {h + "new/.hidden.csv", "请检查文件名是否正确！", "new"},
      {h + "blocker/p.csv",
       "保存文件夹无法创建（路径中有同名的文件），请检查保存路径：" + h + "blocker/", nullptr},
      {"/proc/p.csv", "数据包无法写入，请检查保存路径：/proc/p.csv", nullptr},
      {h + "taken.csv", "图片文件夹无法创建或写入，请检查保存路径：" + h + "taken", nullptr},
      {h + "emoji/😀.csv", "保存路径中有数据包无法保存的字符，请更换保存路径：" + h + "emoji/",
       "emoji"},
      // The package would be its own failed-items list.
      {h + "o/pkg.failed.txt",
       "数据包不能使用失败宝贝列表的文件名，请更换保存路径：" + h + "o/pkg.failed.txt", "o"},
      // The package, or its picture folder, would be the list being packaged.
      {list.string(), "would replace the list file " + list.string(), nullptr},
      // What is no regular file is never replaced, nor waited on.
      {h + "fifo.csv", kNotAFile + h + "fifo.csv", nullptr},
      {h + "device.csv", kNotAFile + h + "device.csv", nullptr},
      {h + "piped.csv", kNotAFile + h + "piped.journal", nullptr},
      // The folder would break the description's addresses.
      {h + "q\"><x/p.csv", kUnfitForAddresses + h + "q\"><x/p.csv", "q\"><x"},
  };
  ASSERT_EQ(::mkfifo((m_home / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((m_home / "piped.journal").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", m_home / "device.csv");
  const std::string listBytes = testing::ReadFile(list);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const CliResult result = Run({"package", list.string(), "--out", c.out});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(testing::ReadFile(list), listBytes);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    if (c.notMade != nullptr) {
      EXPECT_FALSE(fs::exists(m_home / c.notMade));
    }
  }
  for (const auto& [path, count] : m_server->PathCounts())
    EXPECT_EQ(path, "/logo.xml") << "asked for " << path << " " << count << " times";
  EXPECT_TRUE(fs::is_fifo(m_home / "fifo.csv"));
  EXPECT_TRUE(fs::is_fifo(m_home / "piped.journal"));
  EXPECT_TRUE(fs::is_symlink(m_home / "device.csv"));
}

// A package path that is a link is followed: the file it leads to becomes the package, in one
// step, and the link stays; the picture folder lies beside the link, as the path names it.
TEST_F(CliPackageTest, AnOutputLinkIsFollowedAndKept) {
  StartMarket();
  fs::create_directories(m_home / "real");
  std::ofstream(m_home / "real" / "p.csv") << "the earlier package";
  fs::create_symlink("real/p.csv", m_home / "link.csv");
  const CliResult result =
      Run({"package", WriteList(2).string(), "--out", (m_home / "link.csv").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(m_home / "link.csv"));
  EXPECT_EQ(fs::read_symlink(m_home / "link.csv"), "real/p.csv");
  const std::string package = testing::ReadFile(m_home / "real" / "p.csv");
  EXPECT_EQ(package.rfind("version 1.00", 0), 0u) << package.substr(0, 40);
  EXPECT_FALSE(fs::is_empty(m_home / "link"));
  EXPECT_EQ(std::distance(fs::directory_iterator(m_home / "real"), {}), 1);
}

// While another run (here: this test, in its place) holds the package's save target, a run to
// it is refused before it reads or touches anything of it, naming the program that holds it.
TEST_F(CliPackageTest, ARunOfAPackageAnotherRunWritesExitsWithTwo) {
  StartMarket();
  const fs::path list = WriteList(2);
  fs::create_directories(m_home / "out");
  const fs::path package = m_home / "out" / "p.csv";
  std::ofstream(package) << "an earlier package";
  pipeline::SaveTargetLock::Attempt held = pipeline::SaveTargetLock::TryLock(
      pipeline::SaveTarget::FromPath((m_home / "out/p.txt").string()));
  ASSERT_NE(held.lock, nullptr);

  CliResult result = Run({"package", list.string(), "--out", package.string(), "--merge"});
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.err.find(text::GbkToUtf8(pipeline::SaveTargetBusyMessage(
                pipeline::SaveTarget::FromPath(package.string()), pipeline::ThisProcessText()))),
            std::string::npos)
      << result.err;
  EXPECT_EQ(testing::ReadFile(package), "an earlier package");
  EXPECT_FALSE(fs::exists(m_home / "out" / "p.journal"));

  held.lock.reset();
  result = Run({"package", list.string(), "--out", package.string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(CliPackageTest, AnOutputWithoutAnyDotBecomesACsvPackage) {
  StartMarket();
  const CliResult result =
      Run({"package", WriteList(2).string(), "--out", (m_home / "dir" / "pkg").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "package: " + (m_home / "dir" / "pkg.csv").string() +
                            "\npictures: " + (m_home / "dir" / "pkg").string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(m_home / "dir" / "pkg.csv"));
  EXPECT_FALSE(fs::is_empty(m_home / "dir" / "pkg"));
}

// 0: nothing lost; 3: written, but items failed or picture files could not be written. A
// picture the marketplace did not deliver is no loss.
TEST_F(CliPackageTest, ExitCodesTellWhetherAnythingWasLost) {
  StartMarket();
  const auto& offers = m_server->catalog().offers();
  const market::Offer& plain = offers[5];  // a name without characters the title cleaning drops
  // The folder of its description pictures is taken by a file: they cannot be written.
  const fs::path blocked =
      m_home / "blocked" / "p" /
      text::GbkToPath(pipeline::DescriptionFolderName(text::Utf8ToGbk(plain.name)));
  int unwritable = 0;
  for (const auto* pictures : {&plain.descriptionImages, &plain.descriptionBackgrounds})
    for (const market::Picture& picture : *pictures) unwritable += picture.missing ? 0 : 1;
  ASSERT_GT(unwritable, 0);
  const struct {
    const char* what;
    std::string lines;
    std::vector<std::string> options;
    const char* out;  // relative to home
    int exitCode;
    std::vector<std::string> says;
  } cases[] = {
      {"clean",
       testing::ListFileLine(offers[0]) + testing::ListFileLine(offers[1]),
       {"--description-pictures", "--failed-pictures", "delete"},
       "clean/p.csv",
       0,
       {"下载失败： 0"}},
      {"failed item",
       testing::ListFileLine(offers[0]) + "unknown||999999||1.00||http://x/\r\n",
       {},
       "failed/p.csv",
       3,
       {"marrowfin-cli: item 999999 (unknown) failed: the answer has no title",
        "marrowfin-cli: 1 of 2 items failed"}},
      {"unwritten pictures",
       testing::ListFileLine(plain),
       {"--description-pictures", "--failed-pictures", "delete"},
       "blocked/p.csv",
       3,
       {"marrowfin-cli: " + std::to_string(unwritable) +
        " picture files could not be written (路径中有同名的文件)"}},
  };
  fs::create_directories(blocked.parent_path());
  std::ofstream(blocked) << "a file where the description pictures' folder goes";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"package", WriteList(0, c.lines).string(), "--out",
                                     (m_home / c.out).string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const std::string& line : c.says)
      EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << line << "\n" << result.err;
    EXPECT_NE(result.out.find("package: " + (m_home / c.out).string() + "\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err.find("could not be written") != std::string::npos,
              std::string(c.what) == "unwritten pictures")
        << result.err;
  }
}

// Past the file-size limit a write fails as a full disk does: the run stops, names the file and
// why, and the exit status tells it.
TEST_F(CliPackageTest, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProgram) {
  StartMarket();
  const fs::path list = WriteList(3);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit previous = limit;
  // Beyond the package's header, below its first records; the child keeps the limit it starts
  // with, and this process gets its own back at once.
  limit.rlim_cur = 1500;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  CliProcess process(MARROWFIN_CLI_PATH,
                     {"package", list.string(), "--out", (m_home / "p.csv").string()}, m_home);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  const CliResult result = process.Finish();
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find(" could not be written (超过文件大小限制); no package was written; "
                            "continue with --resume"),
            std::string::npos)
      << result.err;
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
  CliProcess process(MARROWFIN_CLI_PATH, {"package", list.string(), "--out", package.string()},
                     m_home);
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

// Ctrl-C while the credentials are fetched ends the program before any run: it says so.
TEST_F(CliPackageTest, InterruptBeforeTheRunSaysNothingWasWritten) {
  market::FaultOptions faults;
  faults.hangPaths = {"/logo.xml"};
  StartMarket(faults);
  const fs::path package = m_home / "p.csv";
  CliProcess process(MARROWFIN_CLI_PATH,
                     {"package", WriteList(2).string(), "--out", package.string()}, m_home);
  ASSERT_TRUE(process.ReadUntil([&] { return m_server->PathCounts().contains("/logo.xml"); }, 30s))
      << process.sofar().err;
  process.Signal(SIGINT);
  const CliResult result = process.Finish(20s);
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_NE(result.err.find("marrowfin-cli: stopped before the run began; nothing was written\n"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(package));
}

}  // namespace
}  // namespace marrowfin::cli
