// marrowfin-cli's picture and package options, run against the demo marketplace started in this
// process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "market/market_server.h"
#include "support/cli_runner.h"
#include "support/demo_market.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

namespace fs = std::filesystem;

using testing::ReadCsvStrictly;
using testing::ReadFile;

// The description column of the Taobao Assistant package.
constexpr std::size_t kTaobaoDescriptionColumn = 20;

int Count(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size())
    ++count;
  return count;
}

class CliPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    market::MarketOptions options;
    options.catalog.items = 24;
    server = testing::StartDemoMarket(options);
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(testing::WriteEndpointsIni(home, *server));
    std::string content;
    for (const market::Offer* offer : Offers()) content += testing::ListFileLine(*offer);
    std::ofstream(home / "list.txt", std::ios::binary) << content;
  }
  void TearDown() override { server.reset(); }

  std::vector<const market::Offer*> Offers() const {
    std::vector<const market::Offer*> offers;
    for (std::size_t i = 0; i < 12; ++i) offers.push_back(&server->catalog().offers()[i]);
    return offers;
  }

  // The exit status of a run of these offers: a main picture that never comes is a loss.
  int ExitStatusOfARun() const {
    for (const market::Offer* offer : Offers())
      for (const market::Picture& picture : offer->images)
        if (picture.missing) return 3;
    return 0;
  }

  // Runs the program with args; its exit status, stderr in err.
  int Run(const std::vector<std::string>& args, std::string& err) {
    const testing::CliResult result = testing::RunCli(MARROWFIN_CLI_PATH, args, home);
    err = result.err;
    return result.exitCode;
  }

  testing::TempFolder m_temp{"marrowfin-cli-pictures"};
  const fs::path home = m_temp.path();
  std::unique_ptr<market::MarketServer> server;
};

TEST_F(CliPicturesTest, AssistantPackageWithTaobaoSpacePicturesOnly) {
  std::string err;
  const fs::path package = home / "out" / "a.csv";
  ASSERT_EQ(Run({"package", (home / "list.txt").string(), "--out", package.string(), "--type",
                 "assistant", "--description-pictures", "--taobao-space-only", "--failed-pictures",
                 "delete"},
                err),
            ExitStatusOfARun())
      << err;
  const std::string file = ReadFile(package);
  ASSERT_GT(file.size(), 1088u);
  EXPECT_EQ(file.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(file.substr(file.size() - 2), std::string(2, '\0'));

  int skipped = 0, kept = 0, ali = 0;
  for (const market::Offer* offer : Offers()) {
    for (const market::Picture& picture : offer->descriptionImages) {
      const bool taobao = picture.url.find("taobao") != std::string::npos;
      skipped += !taobao;
      kept += taobao;
    }
    kept += static_cast<int>(offer->descriptionBackgrounds.size());
    // A main picture the marketplace does not deliver gets no file.
    for (const market::Picture& picture : offer->images) ali += picture.missing ? 0 : 1;
  }
  ASSERT_GT(skipped, 0) << "the items hold no picture outside the Taobao space";
  EXPECT_EQ(Count(err, "非淘宝空间图片 已跳过"), skipped);
  // In this mode every Taobao-space picture is saved, downloaded or not, and nothing is deleted.
  EXPECT_EQ(Count(err, "字节集为0"), 0);
  int descriptionFiles = 0, mainFiles = 0;
  for (const auto& item : fs::recursive_directory_iterator(home / "out" / "a")) {
    if (!item.is_regular_file()) continue;
    if (item.path().parent_path() == home / "out" / "a") {
      EXPECT_EQ(item.path().extension(), ".ali");
      ++mainFiles;
    } else {
      ++descriptionFiles;
    }
  }
  EXPECT_EQ(mainFiles, ali);
  EXPECT_EQ(descriptionFiles, kept);
  // The local addresses are in the package, in UTF-16.
  const std::string local = "file://" + (home / "out" / "a").string() + "/";
  std::string local16;
  for (char c : local) local16 += std::string{c, '\0'};
  EXPECT_NE(file.find(local16), std::string::npos);
}

TEST_F(CliPicturesTest, TaobaoPackageDeletesPicturesThatCannotBeDownloaded) {
  int missing = 0;
  for (const market::Offer* offer : Offers())
    for (const market::Picture& picture : offer->descriptionImages) missing += picture.missing;
  ASSERT_GT(missing, 0) << "the items hold no missing description picture";
  std::string err;
  const fs::path package = home / "t.csv";
  ASSERT_EQ(Run({"package", (home / "list.txt").string(), "--out", package.string(), "--type",
                 "taobao", "--description-pictures", "--failed-pictures", "delete"},
                err),
            ExitStatusOfARun())
      << err;
  EXPECT_EQ(Count(err, "字节集为0 已经删除"), missing);
  int pictures = 0;
  for (const market::Offer* offer : Offers()) {
    pictures += static_cast<int>(offer->descriptionImages.size());
    pictures += static_cast<int>(offer->descriptionBackgrounds.size());
  }
  EXPECT_NE(
      err.find("description pictures: " + std::to_string(pictures - missing) +
               " downloaded, 0 kept as web addresses, " + std::to_string(missing) + " deleted\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(Count(err, "非淘宝空间图片"), 0);
  EXPECT_EQ(ReadFile(package).substr(0, 12), "version 1.00");
}

// The picture concurrency comes from the option, else from the settings file; a value other than
// the default is named on stderr before the run, and the run is the same whatever it is.
TEST_F(CliPicturesTest, PictureConcurrencyFromTheOptionOrTheSettingsFile) {
  struct Case {
    std::string ini;  // [SPEED] pictures, or empty for none
    std::vector<std::string> option;
    std::string named;  // the value named on stderr, or empty for none
  };
  const Case cases[] = {
      {"", {}, ""},
      {"1", {}, "1"},
      {"1", {"--picture-concurrency", "4"}, "4"},
      {"6", {"--picture-concurrency=8"}, ""},
  };
  int missing = 0;
  for (const market::Offer* offer : Offers())
    for (const market::Picture& picture : offer->descriptionImages) missing += picture.missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini + " " + (c.option.empty() ? "" : c.option.back()));
    std::ofstream(home / "options" / "options.ini")
        << (c.ini.empty() ? "" : "[SPEED]\r\npictures=" + c.ini + "\r\n");
    std::vector<std::string> args = {"package",
                                     (home / "list.txt").string(),
                                     "--out",
                                     (home / "t.csv").string(),
                                     "--description-pictures",
                                     "--failed-pictures",
                                     "delete"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    std::string err;
    ASSERT_EQ(Run(args, err), ExitStatusOfARun()) << err;
    const std::size_t named = err.find("picture concurrency: ");
    if (c.named.empty()) {
      EXPECT_EQ(named, std::string::npos);
    } else {
      EXPECT_EQ(err.substr(named, 23), "picture concurrency: " + c.named + "\n");
      EXPECT_LT(named, err.find("开始下载"));
    }
    EXPECT_EQ(Count(err, "字节集为0 已经删除"), missing);
    EXPECT_EQ(Count(err, " 个宝贝 下载完成！\n"), 12);
  }
}

// With an import folder every local address of the package names the folder of the importing
// machine, then the package's base name; the rest of the address is where the file lies beside
// the package here, so the package and its picture folder carried there side by side find it.
TEST_F(CliPicturesTest, AnImportFolderNamesThePicturesWhereThePackageIsCarried) {
  std::string err;
  ASSERT_EQ(Run({"package", (home / "list.txt").string(), "--out", (home / "t.csv").string(),
                 "--description-pictures", "--failed-pictures", "delete", "--import-folder",
                 "D:\\淘宝数据包"},
                err),
            ExitStatusOfARun())
      << err;
  const std::size_t named = err.find("import folder: D:/淘宝数据包\n");
  EXPECT_NE(named, std::string::npos) << err;
  EXPECT_LT(named, err.find("开始下载"));

  const std::optional<std::vector<std::vector<std::string>>> records =
      ReadCsvStrictly(ReadFile(home / "t.csv"));
  ASSERT_TRUE(records.has_value()) << "the package is not well-formed CSV";
  ASSERT_EQ(records->size(), 3 + Offers().size());
  const std::string folder = text::Utf8ToGbk("file:///D:/淘宝数据包/");
  std::set<fs::path> namedFiles;
  for (std::size_t row = 3; row < records->size(); ++row) {
    const std::string& description = (*records)[row][kTaobaoDescriptionColumn];
    for (std::size_t at = 0; (at = description.find("file:", at)) != std::string::npos;) {
      const std::string address = description.substr(at, description.find('"', at) - at);
      at += address.size();
      ASSERT_EQ(address.rfind(folder + "t/", 0), 0u) << text::GbkToUtf8(address);
      const fs::path file = home / text::GbkToPath(address.substr(folder.size()));
      std::error_code error;
      EXPECT_TRUE(fs::is_regular_file(file, error)) << file;
      EXPECT_GT(fs::file_size(file, error), 0u) << file;
      namedFiles.insert(file);
    }
  }
  // Every description picture downloaded is named, and nothing names this machine's folder.
  std::set<fs::path> saved;
  for (const auto& item : fs::recursive_directory_iterator(home / "t"))
    if (item.is_regular_file() && item.path().parent_path() != home / "t")
      saved.insert(item.path());
  EXPECT_FALSE(saved.empty());
  EXPECT_EQ(namedFiles, saved);
  EXPECT_EQ(ReadFile(home / "t.csv").find(home.string()), std::string::npos);
}

// A folder GBK cannot carry, or one a Windows folder cannot be (which would also break the
// description's HTML), is refused before anything is fetched or written.
TEST_F(CliPicturesTest, AnImportFolderThePicturesCannotNameIsAUsageError) {
  const struct {
    const char* folder;
    const char* says;
  } cases[] = {
      {"D:/😀", "GBK"},
      {"D:\\a\"><script>alert(1)</script>", "holds '\"', which a Windows folder cannot hold"},
      {"D:\\a\tb", "holds 'U+0009'"},
      {"D:\\a:b", "colon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string err;
    EXPECT_EQ(Run({"package", (home / "list.txt").string(), "--out", (home / "t.csv").string(),
                   "--description-pictures", "--import-folder", c.folder},
                  err),
              2);
    EXPECT_NE(err.find("--import-folder"), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists(home / "t.csv"));
  EXPECT_FALSE(fs::exists(home / "t"));
  EXPECT_EQ(server->PathCount("/logo.xml"), 0);
}

}  // namespace
}  // namespace marrowfin::cli
