// The picture files an earlier package alone named, removed once a new package replaced it, and
// never a file some package still names or one outside the picture folder.

#include "pipeline/pictures/replaced_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "package/offer_record.h"
#include "package/taobao_package.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;

// Description pictures by their short address hash.
const std::string kSharedPicture = "d/0123456789abcdef.jpg";
const std::string kOwnPicture = "d/fedcba9876543210.png";
const std::string kOtherPicture = "e/00112233445566ff.gif";

class ReplacedPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"old.tbi", "new.tbi", "both.tbi", "sibling.tbi"})
      ASSERT_TRUE(testing::WriteFile(pictures / file, "picture"));
    for (const std::string& file : {kSharedPicture, kOwnPicture, kOtherPicture}) {
      fs::create_directories((pictures / file).parent_path());
      ASSERT_TRUE(testing::WriteFile(pictures / file, "picture"));
    }
  }

  // A record naming the main pictures (without extension) and the description pictures.
  std::string Record(const std::vector<std::string>& main,
                     const std::vector<std::string>& description) const {
    package::OfferRecord record;
    record.offerId = "1";
    for (std::size_t i = 0; i < main.size(); ++i)
      record.pictureField += main[i] + ":1:" + std::to_string(i) + ":|;";
    for (const std::string& file : description)
      record.description += "<IMG src=\"\"file://" + pictures.string() + "/" + file + "\"\">";
    return package::FormatTaobaoRecord(record);
  }
  void Fill(package::PackageBody& body, const std::vector<std::string>& records) const {
    for (const std::string& record : records) ASSERT_TRUE(body.Append(record));
  }
  void WritePackage(const fs::path& path, const std::vector<std::string>& records) const {
    package::PackageBody body;
    Fill(body, records);
    ASSERT_TRUE(package::WriteTaobaoPackage(body, path));
  }
  // Writes records over the package earlier read, then removes what it alone named.
  int Replace(const std::vector<std::string>& records) {
    EarlierPackage earlier(folder);
    ReadEarlierPackage(target, earlier);
    package::PackageBody written;
    Fill(written, records);
    EXPECT_TRUE(package::WriteTaobaoPackage(written, PackagePath()));
    return RemoveReplacedPictures(target, earlier, written, package::PackageFormats()[0]);
  }
  fs::path PackagePath() const { return folder / "p.csv"; }
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(pictures))
      if (item.is_regular_file()) files.insert(item.path().lexically_relative(pictures).string());
    return files;
  }

  testing::TempFolder m_temp{"marrowfin-replaced-pictures"};
  const fs::path folder = m_temp.path();
  const fs::path pictures = folder / "p";
  const SaveTarget target = SaveTarget::FromPath((folder / "p.csv").string());
};

TEST_F(ReplacedPicturesTest, OnlyFilesNoPackageNamesAnyMoreGo) {
  WritePackage(PackagePath(), {Record({"old", "both"}, {kSharedPicture, kOwnPicture}),
                               Record({}, {kOtherPicture})});
  // Another package of the base name shares the folder; the other files beside them are none.
  WritePackage(folder / "p.txt", {Record({"sibling"}, {kOtherPicture})});
  ASSERT_TRUE(testing::WriteFile(folder / "p.lock", ""));
  ASSERT_TRUE(testing::WriteFile(folder / "p.failed.txt", "name|1|http://detail/1|1\r\n"));
  EXPECT_EQ(Replace({Record({"new", "both"}, {kSharedPicture})}), 2);
  EXPECT_EQ(Files(), (std::set<std::string>{"both.tbi", "new.tbi", "sibling.tbi", kSharedPicture,
                                            kOtherPicture}));
  // A description folder goes with its last file.
  EXPECT_EQ(Replace({Record({"new"}, {})}), 2);
  EXPECT_EQ(Files(), (std::set<std::string>{"new.tbi", "sibling.tbi", kOtherPicture}));
  EXPECT_FALSE(fs::exists(pictures / "d"));
}

// Whatever cannot be read whole (the earlier package, another package of the base name) leaves
// every file where it is.
TEST_F(ReplacedPicturesTest, NothingGoesWhenAPackageCannotBeRead) {
  const std::set<std::string> all = Files();
  struct Case {
    const char* name;
    std::string package;  // the earlier package's bytes
    std::string sibling;  // p.txt; empty: none
  };
  WritePackage(PackagePath(), {Record({"old"}, {kOwnPicture})});
  const std::string whole = testing::ReadFile(PackagePath());
  const Case cases[] = {
      {"a torn earlier package", whole.substr(0, whole.size() - 5), ""},
      {"a torn package beside it", whole, whole.substr(0, whole.size() - 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing::WriteFile(PackagePath(), c.package));
    fs::remove(folder / "p.txt");
    if (!c.sibling.empty()) {
      ASSERT_TRUE(testing::WriteFile(folder / "p.txt", c.sibling));
    }
    EXPECT_EQ(Replace({Record({"new"}, {})}), 0);
    EXPECT_EQ(Files(), all);
  }
}

// A package may have been edited to name anything: a file outside the picture folder, or one
// reached through a folder that leads elsewhere, is never removed.
TEST_F(ReplacedPicturesTest, NoFileOutsideThePictureFolderIsRemoved) {
  const fs::path outside = folder / "outside";
  fs::create_directories(outside);
  ASSERT_TRUE(testing::WriteFile(outside / "0123456789abcdef.jpg", "mine"));
  ASSERT_TRUE(testing::WriteFile(folder / "x.tbi", "mine"));
  fs::create_directory_symlink(outside, pictures / "link");
  package::OfferRecord record;
  record.pictureField = "../x:1:0:|;";
  record.description = "<IMG src=\"\"file://" + pictures.string() +
                       "/../outside/0123456789abcdef.jpg\"\"><IMG src=\"\"file://" +
                       pictures.string() + "/link/0123456789abcdef.jpg\"\">";
  WritePackage(PackagePath(), {package::FormatTaobaoRecord(record)});
  EXPECT_EQ(Replace({Record({}, {})}), 0);
  EXPECT_TRUE(fs::exists(outside / "0123456789abcdef.jpg"));
  EXPECT_TRUE(fs::exists(folder / "x.tbi"));

  EXPECT_FALSE(RemoveFileInside(pictures, outside / "0123456789abcdef.jpg"));
  EXPECT_FALSE(RemoveFileInside(pictures, pictures / ".." / "x.tbi"));
  EXPECT_FALSE(RemoveFileInside(pictures, pictures / "link" / "0123456789abcdef.jpg"));
  EXPECT_TRUE(fs::exists(outside / "0123456789abcdef.jpg"));
  EXPECT_TRUE(RemoveFileInside(pictures, pictures / "d" / ".." / "old.tbi"));
  EXPECT_FALSE(fs::exists(pictures / "old.tbi"));
}

}  // namespace
}  // namespace marrowfin::pipeline
