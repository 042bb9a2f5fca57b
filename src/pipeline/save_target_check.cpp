#include "pipeline/save_target_check.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "pipeline/failed_items.h"
#include "text/atomic_file.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace fs = std::filesystem;

SaveTargetFault NameFault(const SaveTarget& target) {
  if (target.baseName.empty()) return SaveTargetFault::kNoBaseName;
  if (!target.fitsGbk) return SaveTargetFault::kNotGbk;
  // The picture folder's name holds no ".", so it never is either file's.
  if (target.packagePath == FailedListPath(target)) return SaveTargetFault::kPackageIsFailedList;
  return SaveTargetFault::kNone;
}

bool TargetReplaces(const SaveTarget& target, const std::filesystem::path& path) {
  std::error_code error;
  const fs::path file = fs::weakly_canonical(fs::absolute(path, error), error);
  for (const text::Text& written : {target.packagePath, target.pictureFolder}) {
    std::error_code ignored;
    const fs::path writtenPath = text::GbkToPath(written);
    if (fs::weakly_canonical(fs::absolute(writtenPath, ignored), ignored) == file ||
        fs::equivalent(writtenPath, path, ignored))
      return true;
  }
  return false;
}

std::error_code CreateSaveFolder(const SaveTarget& target) {
  if (NameFault(target) != SaveTargetFault::kNone || target.saveFolder.empty()) return {};
  const fs::path saveFolder = text::GbkToPath(target.saveFolder);
  std::error_code error;
  if (fs::is_directory(saveFolder, error)) return {};
  fs::create_directories(saveFolder, error);
  if (error) return error;
  // create_directories reports no error for a name that exists as a file.
  if (!fs::is_directory(saveFolder, error))
    return error ? error : std::make_error_code(std::errc::not_a_directory);
  return {};
}

text::Text SaveFolderFaultMessage(const SaveTarget& target, std::error_code error) {
  // The causes a user can act on, in the user's words.
  static const struct {
    int code;
    const std::string& why;
  } kCauses[] = {
      {EACCES, GBK("没有权限")},           {EPERM, GBK("没有权限")},
      {EROFS, GBK("磁盘是只读的")},        {ENOSPC, GBK("磁盘空间不足")},
      {EDQUOT, GBK("磁盘空间不足")},       {ENOTDIR, GBK("路径中有同名的文件")},
      {EEXIST, GBK("路径中有同名的文件")}, {ENAMETOOLONG, GBK("路径太长")},
  };
  // The system's own words (in English) for the others are still better than none.
  text::Text why = error.message();
  for (const auto& cause : kCauses) {
    if (cause.code == error.value()) why = cause.why;
  }
  return GBK("保存文件夹无法创建（") + why + GBK("），请检查保存路径：") + target.saveFolder;
}

SaveTargetFault PrepareSaveTarget(const SaveTarget& target) {
  if (const SaveTargetFault fault = NameFault(target); fault != SaveTargetFault::kNone)
    return fault;
  std::error_code error;
  const fs::path saveFolder =
      target.saveFolder.empty() ? fs::path(".") : text::GbkToPath(target.saveFolder);
  if (!fs::is_directory(saveFolder, error) ||
      fs::is_directory(text::GbkToPath(target.packagePath), error) ||
      !text::CanCreateFilesIn(saveFolder))
    return SaveTargetFault::kPackageNotWritable;
  const fs::path pictureFolder = text::GbkToPath(target.pictureFolder);
  fs::create_directory(pictureFolder, error);
  if (!fs::is_directory(pictureFolder, error) || !text::CanCreateFilesIn(pictureFolder))
    return SaveTargetFault::kPictureFolderNotWritable;
  return SaveTargetFault::kNone;
}

text::Text SaveTargetFaultMessage(SaveTargetFault fault, const SaveTarget& target) {
  switch (fault) {
    case SaveTargetFault::kNone:
      break;
    case SaveTargetFault::kNoBaseName:
      return GBK("请检查文件名是否正确！");
    case SaveTargetFault::kPackageIsFailedList:
      return GBK("数据包不能使用失败宝贝列表的文件名，请更换保存路径：") + target.packagePath;
    case SaveTargetFault::kNotGbk:
      return GBK("保存路径中有数据包无法保存的字符，请更换保存路径：") + target.packagePath;
    case SaveTargetFault::kPackageNotWritable:
      return GBK("数据包无法写入，请检查保存路径：") + target.packagePath;
    case SaveTargetFault::kPictureFolderNotWritable:
      return GBK("图片文件夹无法创建或写入，请检查保存路径：") + target.pictureFolder;
  }
  return {};
}

bool ImportFolderFitsGbk(std::string_view importFolder) {
  // A byte that begins no character of the code page comes back from Unicode as "?".
  return text::Utf8ToGbk(text::GbkToUtf8(importFolder)) == importFolder;
}

text::Text ImportFolderFaultMessage(std::string_view importFolder) {
  return GBK("导入电脑上的数据包文件夹中有数据包无法保存的字符，请更换文件夹：") +
         text::Text(importFolder);
}

}  // namespace marrowfin::pipeline
