/*
 * Checks a save target and an import folder before a run writes anything, and puts each fault into
 * a GBK message for the user. PrepareSaveTarget goes from the names alone (NameFault) to what the
 * picture addresses take from the target (AddressFault) to the file system, and returns at the
 * first fault. CreateSaveFolder runs the same two name checks first, so it creates no folders for
 * a target that would be refused anyway. CheckImportFolder walks the import folder by characters
 * and reports the first fault with the character concerned, which ImportFolderFaultReason and
 * ImportFolderFaultMessage put into words.
 */
#include "pipeline/save_target_check.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "pipeline/continuing/run_journal.h"
#include "pipeline/failed_items.h"
#include "text/atomic_file.h"
#include "text/gbk.h"
#include "text/system_error_text.h"

namespace marrowfin::pipeline {
namespace fs = std::filesystem;

// The order decides which fault is reported: a target with no base name that also fails GBK gets
// kNoBaseName.
SaveTargetFault NameFault(const SaveTarget& target) {
  if (target.baseName.empty()) return SaveTargetFault::kNoBaseName;
  if (!target.fitsGbk) return SaveTargetFault::kNotGbk;
  // The picture folder's name holds no ".", so it never is either file's.
  if (target.packagePath == FailedListPath(target)) return SaveTargetFault::kPackageIsFailedList;
  return SaveTargetFault::kNone;
}

// Paths are compared after making them absolute and normalised, so "a/../x.csv" matches "x.csv".
// fs::equivalent also catches the same file reached through links when both exist. A comparison
// whose error code is set counts as no match.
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

namespace {

// C0 controls and DEL only. Bytes from 0x80 up are not control characters, so GBK lead bytes pass.
bool ControlCharacter(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Walks text (GBK) by characters and gives the first single-byte one that breaks, by its
// position; npos when there is none. A character of two bytes never does: none of the bytes
// looked for can be the second byte of one.
template <typename Breaks>
std::size_t FirstBreaking(std::string_view text, Breaks breaks) {
  // The step is the character's length, so the second byte of a two-byte character is never tested
  // on its own.
  for (std::size_t at = 0; at < text.size(); at += text::CharacterLength(text, at)) {
    if (text::CharacterLength(text, at) == 1 && breaks(static_cast<unsigned char>(text[at]), at))
      return at;
  }
  return std::string_view::npos;
}

// The files a run writes beside the package, each in one step.
std::vector<text::Text> FilesBesidePackage(const SaveTarget& target) {
  // FileInTheWay reports the first entry that is in the way, so the package path comes before the
  // list and the journal.
  return {target.packagePath, FailedListPath(target), JournalPath(target)};
}

// The first of the files beside the package that a run could not write as a file, if any.
std::optional<text::Text> FileInTheWay(const SaveTarget& target) {
  for (const text::Text& file : FilesBesidePackage(target)) {
    // Any nonzero error from ResolveWriteTarget counts as the file being in the way, whatever its
    // cause.
    if (text::ResolveWriteTarget(text::GbkToPath(file)).error != 0) return file;
  }
  return std::nullopt;
}

bool CanCreateFilesInFolder(const fs::path& folder) {
  std::error_code error;
  // With an error code, a missing folder or a failed stat gives false instead of throwing.
  return fs::is_directory(folder, error) && text::CanCreateFilesIn(folder);
}

// A file beside the package that is a link is written in the folder of the file it leads to.
bool LinkedFoldersWritable(const SaveTarget& target) {
  for (const text::Text& file : FilesBesidePackage(target)) {
    const fs::path path = text::GbkToPath(file);
    const fs::path resolved = text::ResolveWriteTarget(path).file;
    // A file that is not a link is written in the package's own folder, which PrepareSaveTarget
    // has already checked. A link whose target has no folder part leads into the working folder,
    // hence ".".
    if (resolved == path) continue;
    const fs::path folder = resolved.has_parent_path() ? resolved.parent_path() : fs::path(".");
    if (!CanCreateFilesInFolder(folder)) return false;
  }
  return true;
}

}  // namespace

SaveTargetFault AddressFault(const SaveTarget& target, std::string_view importFolder) {
  // With an import folder, only the base name of this target reaches the address; the import
  // folder itself is checked by CheckImportFolder. Without one, the whole absolute local folder
  // does.
  const text::Text named = importFolder.empty() ? target.LocalPictureFolder() : target.baseName;
  const std::size_t breaking = FirstBreaking(named, [](unsigned char byte, std::size_t) {
    return byte == '"' || byte == '?' || byte == '\\' || ControlCharacter(byte);
  });
  return breaking == std::string_view::npos ? SaveTargetFault::kNone
                                            : SaveTargetFault::kUnfitForAddresses;
}

std::error_code CreateSaveFolder(const SaveTarget& target, std::string_view importFolder) {
  // An empty saveFolder means the working folder, so there is nothing to create. Refused names
  // return no error, so the refusal itself is reported by PrepareSaveTarget.
  if (NameFault(target) != SaveTargetFault::kNone ||
      AddressFault(target, importFolder) != SaveTargetFault::kNone || target.saveFolder.empty())
    return {};
  const fs::path saveFolder = text::GbkToPath(target.saveFolder);
  std::error_code error;
  if (fs::is_directory(saveFolder, error)) return {};
  fs::create_directories(saveFolder, error);
  // create_directories can fail partway through, leaving some upper folders created.
  if (error) return error;
  // create_directories reports no error for a name that exists as a file.
  if (!fs::is_directory(saveFolder, error))
    return error ? error : std::make_error_code(std::errc::not_a_directory);
  return {};
}

text::Text SaveFolderFaultMessage(const SaveTarget& target, std::error_code error) {
  return GBK("保存文件夹无法创建（") + text::SystemErrorText(error.value()) +
         GBK("），请检查保存路径：") + target.saveFolder;
}

// The package's folder is checked before the files in it, so a missing folder reads as
// kPackageNotWritable and not as a file in the way.
SaveTargetFault PrepareSaveTarget(const SaveTarget& target, std::string_view importFolder) {
  if (const SaveTargetFault fault = NameFault(target); fault != SaveTargetFault::kNone)
    return fault;
  if (const SaveTargetFault fault = AddressFault(target, importFolder);
      fault != SaveTargetFault::kNone)
    return fault;
  const fs::path saveFolder =
      target.saveFolder.empty() ? fs::path(".") : text::GbkToPath(target.saveFolder);
  if (!CanCreateFilesInFolder(saveFolder)) return SaveTargetFault::kPackageNotWritable;
  if (FileInTheWay(target)) return SaveTargetFault::kNotAFile;
  if (!LinkedFoldersWritable(target)) return SaveTargetFault::kPackageNotWritable;
  std::error_code error;
  const fs::path pictureFolder = text::GbkToPath(target.pictureFolder);
  // Only one level is created; its parent is the save folder checked above. The error of
  // create_directory is overwritten, so only whether a writable folder is there afterwards decides
  // the result.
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
    case SaveTargetFault::kNotAFile:
      return GBK("这个位置已有的不是普通文件（文件夹、管道、设备等），无法写入，请更换保存路径：") +
             FileInTheWay(target).value_or(target.packagePath);
    case SaveTargetFault::kUnfitForAddresses:
      return GBK("保存路径中有描述图片地址不能含有的字符（双引号、问号、反斜杠或控制字符），"
                 "请更换保存路径：") +
             target.packagePath;
  }
  return {};
}

ImportFolderCheck CheckImportFolder(std::string_view importFolder) {
  // A byte that begins no character of the code page comes back from Unicode as "?".
  if (text::Utf8ToGbk(text::GbkToUtf8(importFolder)) != importFolder)
    return {ImportFolderFault::kNotGbk, {}};
  constexpr std::string_view kNotInWindowsNames = "\"<>|?*";
  const std::size_t breaking = FirstBreaking(importFolder, [&](unsigned char byte, std::size_t at) {
    // Example: in "D:/data" the colon is at position 1 after a letter, so it passes. In "DD:" or
    // ":x" it is reported as kColon.
    if (byte == ':') return at != 1 || !IsAsciiLetter(importFolder[0]);
    return kNotInWindowsNames.find(static_cast<char>(byte)) != std::string_view::npos ||
           ControlCharacter(byte);
  });
  if (breaking != std::string_view::npos) {
    const auto byte = static_cast<unsigned char>(importFolder[breaking]);
    if (byte == ':') return {ImportFolderFault::kColon, ":"};
    if (!ControlCharacter(byte))
      return {ImportFolderFault::kCharacter, text::Text(1, static_cast<char>(byte))};
    // A line break or a tab shown as it is would not be seen.
    char code[8];
    // A control byte is at most 0x7F, so "U+" and four hex digits plus the terminator fit in 8
    // bytes. A tab gives "U+0009".
    std::snprintf(code, sizeof code, "U+%04X", byte);
    return {ImportFolderFault::kCharacter, code};
  }
  std::size_t characters = 0;
  // The limit counts characters, not bytes: 240 two-byte GBK characters (480 bytes) still pass.
  for (std::size_t at = 0; at < importFolder.size(); at += text::CharacterLength(importFolder, at))
    ++characters;
  if (characters > kMaxImportFolderCharacters) return {ImportFolderFault::kTooLong, {}};
  return {};
}

text::Text ImportFolderFaultReason(const ImportFolderCheck& check) {
  switch (check.fault) {
    case ImportFolderFault::kNone:
      break;
    case ImportFolderFault::kNotGbk:
      return GBK("中有数据包无法保存的字符");
    case ImportFolderFault::kCharacter:
      return GBK("中有 Windows 文件夹不能含有的字符“") + check.character + GBK("”");
    case ImportFolderFault::kColon:
      return GBK("中有不在盘符后的冒号");
    case ImportFolderFault::kTooLong:
      return GBK("超过 ") + std::to_string(kMaxImportFolderCharacters) + GBK(" 个字符");
  }
  return {};
}

text::Text ImportFolderFaultMessage(std::string_view importFolder) {
  const ImportFolderCheck check = CheckImportFolder(importFolder);
  // No fault gives an empty message, so callers can test the message for emptiness.
  if (check.fault == ImportFolderFault::kNone) return {};
  return GBK("导入电脑上的数据包文件夹") + ImportFolderFaultReason(check) +
         GBK("，请更换文件夹：") + text::Text(importFolder);
}

}  // namespace marrowfin::pipeline
