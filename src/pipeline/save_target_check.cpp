#include "pipeline/save_target_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "text/atomic_file.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;

// Whether a file can be created in folder. Trying is the only sure test: permission bits say
// nothing for a privileged user or a read-only mount. The probe has the name of a temporary
// file, so a process killed before it removes the probe leaves nothing that is not cleaned up.
bool CanCreateFilesIn(const fs::path& folder) {
  static std::atomic<unsigned long> probes{0};
  const fs::path probe =
      folder / text::TempFileName("write-check", static_cast<long>(::getpid()), probes++);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  std::error_code ignored;
  fs::remove(probe, ignored);
  return true;
}

}  // namespace

SaveTargetFault NameFault(const SaveTarget& target) {
  if (target.baseName.empty()) return SaveTargetFault::kNoBaseName;
  if (!target.fitsGbk) return SaveTargetFault::kNotGbk;
  return SaveTargetFault::kNone;
}

SaveTargetFault PrepareSaveTarget(const SaveTarget& target) {
  if (const SaveTargetFault fault = NameFault(target); fault != SaveTargetFault::kNone)
    return fault;
  std::error_code error;
  const fs::path saveFolder =
      target.saveFolder.empty() ? fs::path(".") : text::GbkToPath(target.saveFolder);
  if (!fs::is_directory(saveFolder, error) ||
      fs::is_directory(text::GbkToPath(target.packagePath), error) || !CanCreateFilesIn(saveFolder))
    return SaveTargetFault::kPackageNotWritable;
  const fs::path pictureFolder = text::GbkToPath(target.pictureFolder);
  fs::create_directory(pictureFolder, error);
  if (!fs::is_directory(pictureFolder, error) || !CanCreateFilesIn(pictureFolder))
    return SaveTargetFault::kPictureFolderNotWritable;
  return SaveTargetFault::kNone;
}

text::Text SaveTargetFaultMessage(SaveTargetFault fault, const SaveTarget& target) {
  switch (fault) {
    case SaveTargetFault::kNone:
      break;
    case SaveTargetFault::kNoBaseName:
      return GBK("请检查文件名是否正确！");
    case SaveTargetFault::kNotGbk:
      return GBK("保存路径中有数据包无法保存的字符，请更换保存路径：") + target.packagePath;
    case SaveTargetFault::kPackageNotWritable:
      return GBK("数据包无法写入，请检查保存路径：") + target.packagePath;
    case SaveTargetFault::kPictureFolderNotWritable:
      return GBK("图片文件夹无法创建或写入，请检查保存路径：") + target.pictureFolder;
  }
  return {};
}

}  // namespace marrowfin::pipeline
