#include "pipeline/save_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pipeline/save_target_check.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;

struct TargetCase {
  const char* packagePath;
  const char* saveFolder;
  const char* baseName;
  const char* pictureFolder;
};

TEST(SaveTargetTest, DerivesFolderAndBaseName) {
  const TargetCase cases[] = {
      {"/home/u/aliT1397.csv", "/home/u/", "aliT1397", "/home/u/aliT1397"},
      {"/d.x/pkg.tar.csv", "/d.x/", "pkg", "/d.x/pkg"},
      {"/d/.csv", "/d/", "", "/d/"},
      // Without a "." in the file name there is no base name: the picture folder would be the
      // package's own path.
      {"/d/noext", "/d/", "", "/d/"},
      {"/d.x/noext", "/d.x/", "", "/d.x/"},
      {"rel.csv", "", "rel", "rel"},
      {"", "", "", ""},
  };
  for (const TargetCase& c : cases) {
    const SaveTarget target = SaveTarget::FromPath(c.packagePath);
    EXPECT_EQ(target.packagePath, c.packagePath);
    EXPECT_EQ(target.saveFolder, c.saveFolder) << c.packagePath;
    EXPECT_EQ(target.baseName, c.baseName) << c.packagePath;
    EXPECT_EQ(target.pictureFolder, c.pictureFolder) << c.packagePath;
    EXPECT_TRUE(target.fitsGbk);
  }
}

TEST(SaveTargetTest, APathWithoutAnyDotGetsCsvAsChangeGivesIt) {
  const struct {
    const char* given;
    const char* completed;
    const char* baseName;
  } cases[] = {
      {"/data/out/shop", "/data/out/shop.csv", "shop"},
      {"shop", "shop.csv", "shop"},
      {"/data/out/shop.txt", "/data/out/shop.txt", "shop"},
      {"/data/out.d/shop", "/data/out.d/shop", ""},  // a folder's "." counts: no base name
      {"/data/out/.hidden.csv", "/data/out/.hidden.csv", ""},
      {"/data/out/", "/data/out/.csv", ""},
      {"", "", ""},  // an empty path stays empty (the run refuses it with its own message)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const SaveTarget target = SaveTarget::FromPath(c.given).WithDefaultExtension();
    EXPECT_EQ(target, SaveTarget::FromPath(c.completed));
    EXPECT_EQ(target.baseName, c.baseName);
  }
  SaveTarget notGbk = SaveTarget::FromUtf8Path("/data/out/😀");
  ASSERT_FALSE(notGbk.fitsGbk);
  EXPECT_FALSE(notGbk.WithDefaultExtension().fitsGbk);
}

TEST(SaveTargetTest, AUtf8PathTellsWhetherGbkCarriesIt) {
  const struct {
    const char* utf8;
    bool fits;
  } cases[] = {
      {"/data/out/shop.csv", true},
      {"/data/宝贝/数据包.csv", true},
      {"/data/？全角/a.csv", true},
      {"/data/a?b/c.csv", true},  // a question mark of its own is a character like any other
      {"/data/😀/a.csv", false},
      {"/data/한글/a.csv", false},
      {"/data/\xFF\xFE/a.csv", false},  // not UTF-8 at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const SaveTarget target = SaveTarget::FromUtf8Path(c.utf8);
    EXPECT_EQ(target.fitsGbk, c.fits);
    EXPECT_EQ(target.packagePath, text::Utf8ToGbk(c.utf8));
    EXPECT_EQ(target.baseName, SaveTarget::FromPath(target.packagePath).baseName);
  }
}

// ---- The check before a run ----

class SaveTargetCheckTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-savecheck"};
  const fs::path folder = m_temp.path();
};

TEST_F(SaveTargetCheckTest, RefusesWhatARunCouldNotWrite) {
  std::ofstream(folder / "blocker") << "a file where a folder is needed";
  std::ofstream(folder / "taken") << "a file where the picture folder goes";
  fs::create_directories(folder / "dir.csv");
  fs::create_directories(folder / "ready");
  // Files beside the package that are no regular files, and links.
  fs::create_directories(folder / "elsewhere");
  std::ofstream(folder / "elsewhere" / "real.csv") << "a package elsewhere";
  ASSERT_EQ(::mkfifo((folder / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "piped.journal").c_str(), 0600), 0);
  fs::create_directories(folder / "listed.failed.txt");
  fs::create_symlink("/dev/null", folder / "device.csv");
  fs::create_symlink("dir.csv", folder / "to-folder.csv");
  fs::create_symlink("elsewhere/real.csv", folder / "linked.csv");
  fs::create_symlink("elsewhere/new.csv", folder / "dangling.csv");
  fs::create_symlink("missing/new.csv", folder / "nowhere.csv");
  const std::string f = folder.string() + "/";
  const struct {
    std::string utf8Path;
    SaveTargetFault fault;
    bool runAsUserOnly;  // permission bits stop only an unprivileged user
  } cases[] = {
      {f + "ok.csv", SaveTargetFault::kNone, false},
      {f + "ready.csv", SaveTargetFault::kNone, false},  // an existing picture folder is fine
      {f + "noext", SaveTargetFault::kNoBaseName, false},
      {f + ".hidden.csv", SaveTargetFault::kNoBaseName, false},
      {f + "😀.csv", SaveTargetFault::kNotGbk, false},
      {f + "missing/p.csv", SaveTargetFault::kPackageNotWritable, false},
      {f + "blocker/p.csv", SaveTargetFault::kPackageNotWritable, false},
      {f + "dir.csv", SaveTargetFault::kNotAFile, false},
      {f + "to-folder.csv", SaveTargetFault::kNotAFile, false},
      {f + "fifo.csv", SaveTargetFault::kNotAFile, false},
      {f + "device.csv", SaveTargetFault::kNotAFile, false},
      {f + "piped.csv", SaveTargetFault::kNotAFile, false},   // its journal is a FIFO
      {f + "listed.csv", SaveTargetFault::kNotAFile, false},  // its failed list is a folder
      {f + "linked.csv", SaveTargetFault::kNone, false},      // the file it leads to is replaced
      {f + "dangling.csv", SaveTargetFault::kNone, false},    // ... or created
      {f + "nowhere.csv", SaveTargetFault::kPackageNotWritable, false},
      {f + "q\"uote.csv", SaveTargetFault::kUnfitForAddresses, false},
      {"/proc/p.csv", SaveTargetFault::kPackageNotWritable, false},
      {f + "taken.csv", SaveTargetFault::kPictureFolderNotWritable, false},
      {f + "pkg.failed.txt", SaveTargetFault::kPackageIsFailedList, false},
      {f + "pkg.failed.csv", SaveTargetFault::kNone, false},
      {f + "readonly/p.csv", SaveTargetFault::kPackageNotWritable, true},
  };
  fs::create_directories(folder / "readonly");
  fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8Path);
    if (c.runAsUserOnly && ::geteuid() == 0) continue;
    const SaveTarget target = SaveTarget::FromUtf8Path(c.utf8Path);
    EXPECT_EQ(PrepareSaveTarget(target, ""), c.fault);
    const bool named = c.fault == SaveTargetFault::kNoBaseName ||
                       c.fault == SaveTargetFault::kNotGbk ||
                       c.fault == SaveTargetFault::kPackageIsFailedList;
    EXPECT_EQ(NameFault(target), named ? c.fault : SaveTargetFault::kNone);
    if (c.fault == SaveTargetFault::kNone) {
      EXPECT_TRUE(fs::is_directory(text::GbkToPath(target.pictureFolder)));
    }
  }
  fs::permissions(folder / "readonly", fs::perms::owner_all);
  // Nothing that is no regular file was touched.
  EXPECT_TRUE(fs::is_fifo(folder / "fifo.csv"));
  EXPECT_TRUE(fs::is_fifo(folder / "piped.journal"));
  EXPECT_TRUE(fs::is_symlink(folder / "device.csv"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // The probes leave nothing behind.
  EXPECT_TRUE(fs::is_empty(folder / "ok"));
  for (const auto& item : fs::directory_iterator(folder))
    EXPECT_NE(item.path().filename().string().rfind(".write-check", 0), 0u) << item.path();
}

TEST_F(SaveTargetCheckTest, MessagesNameThePath) {
  const SaveTarget target = SaveTarget::FromPath(text::Utf8ToGbk("/数据/pkg.csv"));
  const struct {
    SaveTargetFault fault;
    const char* message;
  } cases[] = {
      {SaveTargetFault::kNoBaseName, "请检查文件名是否正确！"},
      {SaveTargetFault::kNotGbk, "保存路径中有数据包无法保存的字符，请更换保存路径：/数据/pkg.csv"},
      {SaveTargetFault::kPackageNotWritable, "数据包无法写入，请检查保存路径：/数据/pkg.csv"},
      {SaveTargetFault::kPictureFolderNotWritable,
       "图片文件夹无法创建或写入，请检查保存路径：/数据/pkg"},
      {SaveTargetFault::kPackageIsFailedList,
       "数据包不能使用失败宝贝列表的文件名，请更换保存路径：/数据/pkg.csv"},
      {SaveTargetFault::kNotAFile,
       "这个位置已有的不是普通文件（文件夹、管道、设备等），无法写入，请更换保存路径：/数据/"
       "pkg.csv"},
      {SaveTargetFault::kUnfitForAddresses,
       "保存路径中有描述图片地址不能含有的字符（双引号、问号、反斜杠或控制字符），请更换保存路径："
       "/数据/pkg.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::GbkToUtf8(SaveTargetFaultMessage(c.fault, target)), c.message);

  // The file beside the package that is in the way is the one named.
  ASSERT_EQ(::mkfifo((folder / "p.journal").c_str(), 0600), 0);
  const SaveTarget piped = SaveTarget::FromUtf8Path((folder / "p.csv").string());
  EXPECT_EQ(SaveTargetFaultMessage(SaveTargetFault::kNotAFile, piped),
            text::Utf8ToGbk("这个位置已有的不是普通文件（文件夹、管道、设备等），无法写入，"
                            "请更换保存路径：" +
                            (folder / "p.journal").string()));
}

// What the description's picture addresses take from the target: the whole local picture
// folder, or under an import folder the base name alone. "%" and "#" are escaped, not refused;
// what is harmless inside a quoted attribute stays allowed, as it always was.
TEST_F(SaveTargetCheckTest, RefusesTargetsThePictureAddressesCouldNotName) {
  const struct {
    std::string utf8Path;
    const char* importFolder;
    SaveTargetFault fault;
  } cases[] = {
      {"/data/out/p.csv", "", SaveTargetFault::kNone},
      {"/data/100% #x/宝贝 一/p.csv", "", SaveTargetFault::kNone},
      {"/data/<a>|*'&:/p.csv", "", SaveTargetFault::kNone},
      {"/data/乗/p.csv", "", SaveTargetFault::kNone},  // 81 5C: its second byte is no backslash
      {"/data/a\"b/p.csv", "", SaveTargetFault::kUnfitForAddresses},
      {"/data/a\"><script>alert(1)</script>/p.csv", "", SaveTargetFault::kUnfitForAddresses},
      {"/data/a?b/p.csv", "", SaveTargetFault::kUnfitForAddresses},
      {"/data/a\\b/p.csv", "", SaveTargetFault::kUnfitForAddresses},
      {"/data/a\tb/p.csv", "", SaveTargetFault::kUnfitForAddresses},
      {"/data/a\r\nb/p.csv", "", SaveTargetFault::kUnfitForAddresses},
      {"/data/a\x7F/p.csv", "", SaveTargetFault::kUnfitForAddresses},
      {"/data/out/p\"q.csv", "", SaveTargetFault::kUnfitForAddresses},
      // Under an import folder this machine's folders are named nowhere.
      {"/data/a\"?\\b/p.csv", "D:\\x", SaveTargetFault::kNone},
      {"/data/out/p\"q.csv", "D:\\x", SaveTargetFault::kUnfitForAddresses},
      {"/data/out/p?q.csv", "D:\\x", SaveTargetFault::kUnfitForAddresses},
      {"/data/out/p#q.csv", "D:\\x", SaveTargetFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8Path + " " + c.importFolder);
    const SaveTarget target = SaveTarget::FromUtf8Path(c.utf8Path);
    EXPECT_EQ(AddressFault(target, text::Utf8ToGbk(c.importFolder)), c.fault);
    if (c.fault != SaveTargetFault::kNone) {
      EXPECT_EQ(PrepareSaveTarget(target, text::Utf8ToGbk(c.importFolder)), c.fault);
    }
  }

  // A relative path is named whole: the working folder counts.
  fs::create_directories(folder / "work\"ing");
  const fs::path before = fs::current_path();
  fs::current_path(folder / "work\"ing");
  const SaveTargetFault relative = AddressFault(SaveTarget::FromPath("p.csv"), "");
  const SaveTargetFault imported = AddressFault(SaveTarget::FromPath("p.csv"), "D:");
  fs::current_path(before);
  EXPECT_EQ(relative, SaveTargetFault::kUnfitForAddresses);
  EXPECT_EQ(imported, SaveTargetFault::kNone);
}

// The import folder is a folder of the importing Windows computer, named inside the quoted
// attribute of every description picture.
TEST(ImportFolderCheckTest, RefusesWhatAWindowsFolderCannotHold) {
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const struct {
    std::string utf8;
    ImportFolderFault fault;
    const char* character;
  } cases[] = {
      {"", ImportFolderFault::kNone, ""},
      {"D:\\淘宝数据包", ImportFolderFault::kNone, ""},
      {"d:", ImportFolderFault::kNone, ""},
      {"D:\\100%\\x", ImportFolderFault::kNone, ""},
      {"D:\\a#b", ImportFolderFault::kNone, ""},
      {"E:\\店铺 一\\（新品）", ImportFolderFault::kNone, ""},
      {"\\\\server\\share\\淘宝", ImportFolderFault::kNone, ""},
      {"/srv/x", ImportFolderFault::kNone, ""},
      // 亅 is 81 7C and 乗 81 5C: second bytes that are "|" and a backslash belong to them.
      {"D:\\亅\\乗", ImportFolderFault::kNone, ""},
      {"D:\\a\"><script>alert(1)</script>", ImportFolderFault::kCharacter, "\""},
      {"D:\\a<b", ImportFolderFault::kCharacter, "<"},
      {"D:\\a>b", ImportFolderFault::kCharacter, ">"},
      {"D:\\a|b", ImportFolderFault::kCharacter, "|"},
      {"D:\\a#b?c", ImportFolderFault::kCharacter, "?"},
      {"D:\\a*", ImportFolderFault::kCharacter, "*"},
      {"D:\\a\r\nb", ImportFolderFault::kCharacter, "U+000D"},
      {"D:\\a\nb", ImportFolderFault::kCharacter, "U+000A"},
      {"D:\\a\tb", ImportFolderFault::kCharacter, "U+0009"},
      {"D:\\a\x7F", ImportFolderFault::kCharacter, "U+007F"},
      {"D:\\a:b", ImportFolderFault::kColon, ":"},
      {"DD:\\x", ImportFolderFault::kColon, ":"},
      {"1:\\x", ImportFolderFault::kColon, ":"},
      {":", ImportFolderFault::kColon, ":"},
      {"D:\\" + repeat("长", 237), ImportFolderFault::kNone, ""},  // 240 characters
      {"D:\\" + repeat("长", 238), ImportFolderFault::kTooLong, ""},
      {repeat("a", 241), ImportFolderFault::kTooLong, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const ImportFolderCheck check = CheckImportFolder(text::Utf8ToGbk(c.utf8));
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.character, c.character);
    EXPECT_EQ(ImportFolderFaultMessage(text::Utf8ToGbk(c.utf8)).empty(),
              c.fault == ImportFolderFault::kNone);
  }
  EXPECT_EQ(text::Utf8ToGbk("亅"), "\x81\x7C");
  // Bytes that are no GBK text are found before anything else.
  EXPECT_EQ(CheckImportFolder("D:\\\x81?").fault, ImportFolderFault::kNotGbk);
}

TEST_F(SaveTargetCheckTest, ATargetReplacesTheListWhenThePackageOrPicturesWouldBeIt) {
  std::ofstream(folder / "list.txt") << "x";
  std::ofstream(folder / "lst") << "x";
  fs::create_symlink(folder / "list.txt", folder / "link.csv");
  const std::string f = folder.string() + "/";
  const struct {
    std::string package;
    fs::path list;
    bool replaces;
  } cases[] = {
      {f + "list.txt", folder / "list.txt", true},
      {f + "list.txt", "list.txt", false},  // relative to the working folder: another file
      {f + "sub/../list.txt", folder / "list.txt", true},
      {f + "link.csv", folder / "list.txt", true},    // through a link
      {f + "lst.csv", folder / "lst", true},          // the picture folder would be the list
      {f + "p.csv", folder / "p.failed.txt", false},  // the retry workflow
      {f + "p.csv", folder / "list.txt", false},
  };
  fs::create_directories(folder / "sub");
  for (const auto& c : cases)
    EXPECT_EQ(TargetReplaces(SaveTarget::FromUtf8Path(c.package), c.list), c.replaces)
        << c.package << " " << c.list;
}

// A missing save folder is made with the folders above it; one that cannot be made says why.
TEST_F(SaveTargetCheckTest, CreateSaveFolderMakesWhatIsMissingOrSaysWhy) {
  std::ofstream(folder / "blocker") << "a file where a folder is needed";
  fs::create_directories(folder / "readonly");
  fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
  const std::string f = folder.string() + "/";
  const struct {
    std::string utf8Path;
    const char* why;  // nullptr: the folder is there afterwards
    bool runAsUserOnly;
  } cases[] = {
      {f + "new/deeper/p.csv", nullptr, false},
      {f + "p.csv", nullptr, false},
      {f + "blocker/p.csv", "路径中有同名的文件", false},
      {f + "blocker/sub/p.csv", "路径中有同名的文件", false},
      {f + "readonly/sub/p.csv", "没有写入权限", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8Path);
    if (c.runAsUserOnly && ::geteuid() == 0) continue;
    const SaveTarget target = SaveTarget::FromUtf8Path(c.utf8Path);
    const std::error_code error = CreateSaveFolder(target, "");
    EXPECT_EQ(!error, c.why == nullptr) << error.message();
    if (c.why == nullptr) {
      EXPECT_TRUE(fs::is_directory(text::GbkToPath(target.saveFolder)));
      continue;
    }
    EXPECT_EQ(text::GbkToUtf8(SaveFolderFaultMessage(target, error)),
              std::string("保存文件夹无法创建（") + c.why + "），请检查保存路径：" +
                  text::GbkToUtf8(target.saveFolder));
  }
  fs::permissions(folder / "readonly", fs::perms::owner_all);

  // A name that is refused anyway makes nothing.
  EXPECT_FALSE(CreateSaveFolder(SaveTarget::FromUtf8Path(f + "nameless/noext"), ""));
  EXPECT_FALSE(CreateSaveFolder(SaveTarget::FromUtf8Path(f + "q\"x/p.csv"), ""));
  EXPECT_FALSE(fs::exists(folder / "q\"x"));
  EXPECT_FALSE(fs::exists(folder / "nameless"));
}

}  // namespace
}  // namespace marrowfin::pipeline
