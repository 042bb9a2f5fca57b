/*
 * Turns an errno value into a GBK reason for the user: fixed wording for the common write faults,
 * and the system's own text plus the number for every other value.
 */
#include "text/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "text/gbk.h"

namespace marrowfin::text {

Text SystemErrorText(int error) {
  switch (error) {
    case ENOSPC:
      return GBK("磁盘已满");
    case EDQUOT:
      return GBK("磁盘配额已满");
    case EFBIG:
      return GBK("超过文件大小限制");
    case EACCES:
    case EPERM:
      return GBK("没有写入权限");
    case EROFS:
      return GBK("只读的文件系统");
    case ENOENT:
      return GBK("文件夹不存在");
    case ENOTDIR:
    case EEXIST:
      return GBK("路径中有同名的文件");
    case ENAMETOOLONG:
      return GBK("路径太长");
    case EIO:
      return GBK("读写错误");
    default:
      break;
  }
  // The system's text is ASCII in the programs' C locale, which GBK carries as it is.
  char buffer[128] = {};
  // This is the GNU form of strerror_r, whose returned pointer may be a static string rather than
  // buffer, so the result is read through described.
  const char* described = ::strerror_r(error, buffer, sizeof buffer);
  // The appended number tells errors apart even when two share the same system text.
  return std::string(described) + " (" + std::to_string(error) + ")";
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace marrowfin::text
