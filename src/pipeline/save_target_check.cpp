#include "pipeline/save_target_check.h"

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
