#pragma once
// Whether a run can write where its save target says, found out when the run starts and before
// it downloads anything: a name without a base name, a path GBK cannot carry, a folder that is
// missing or cannot be written would otherwise show only at the end, after every download. The
// same goes for the folder the picture addresses name on the importing machine.
//
// Thread safety: every function may run on any thread; PrepareSaveTarget touches the file
// system (it creates the picture folder).

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "pipeline/save_target.h"
#include "text/text.h"

namespace marrowfin::pipeline {

enum class SaveTargetFault {
  kNone,
  /// The file name holds no "." or begins with one: there is no base name.
  kNoBaseName,
  /// The path as the user gave it holds characters GBK cannot carry.
  kNotGbk,
  /// The package would be written where the run writes its failed-items list ("x.failed.txt").
  kPackageIsFailedList,
  /// The package file cannot be written: its folder is missing or not writable, or the package
  /// path names a folder.
  kPackageNotWritable,
  /// The picture folder cannot be created, or it is not a folder that can be written.
  kPictureFolderNotWritable,
  /// A file the run writes beside the package (the package, its failed-items list, its journal)
  /// exists and is neither a regular file nor a link to one: a folder, a FIFO, a device, a
  /// socket. Writing it would replace that, or wait for a reader that never comes.
  kNotAFile,
  /// What the description's picture addresses take from the target (AddressFault) holds a
  /// character an address cannot carry.
  kUnfitForAddresses,
};

/// The fault of target's names alone, without looking at the file system: kNoBaseName, kNotGbk,
/// kPackageIsFailedList or kNone.
SaveTargetFault NameFault(const SaveTarget& target);

/// True when a run writing target would replace the file at path: the package or the picture
/// folder is that file, by name or through links. The failed-items list may be that file: the
/// list a run reads is read whole before it starts.
bool TargetReplaces(const SaveTarget& target, const std::filesystem::path& path);

/// kUnfitForAddresses when the folder the description's picture addresses name holds a double
/// quote (it would end the address's attribute), a "?" (it would begin a query), a backslash (an
/// address reads it as a separator) or a control character: with an empty importFolder the
/// whole LocalPictureFolder(), else the base name alone (the import folder is checked by
/// CheckImportFolder). kNone otherwise; "%" and "#" are written escaped (AddressPart).
SaveTargetFault AddressFault(const SaveTarget& target, std::string_view importFolder);

/// Creates the folder the package goes into, and the folders above it that are missing, as a
/// run does before it checks the target; nothing when the folder exists or NameFault or
/// AddressFault refuses the names anyway. The error of the creation when the folder is not there
/// afterwards, else none.
std::error_code CreateSaveFolder(const SaveTarget& target, std::string_view importFolder);

/// The message (GBK) that tells the user that the save folder could not be created, naming the
/// folder and why (error as CreateSaveFolder returned it).
text::Text SaveFolderFaultMessage(const SaveTarget& target, std::error_code error);

/// NameFault, then AddressFault, then the file system: the package's folder must be a folder
/// this process can create files in; the package, its failed-items list and its journal must
/// each be missing, a regular file or a link that leads to one (or to nothing yet) in a folder
/// this process can create files in (else kNotAFile or kPackageNotWritable); the picture folder
/// is created (one level) when missing and must be a folder this process can create files in.
/// kNone when a run may write there.
SaveTargetFault PrepareSaveTarget(const SaveTarget& target, std::string_view importFolder);

/// The message (GBK) that tells the user about fault (not kNone), naming the path concerned (for
/// kNotAFile the first file beside the package that is in the way, looked at again).
text::Text SaveTargetFaultMessage(SaveTargetFault fault, const SaveTarget& target);

/// The longest import folder, in characters; longer folders leave too little of Windows' path
/// length for the base name, the description folder and the file name below them.
inline constexpr std::size_t kMaxImportFolderCharacters = 240;

enum class ImportFolderFault {
  kNone,
  /// A byte that is no part of a character of the code page: the package could not name it.
  kNotGbk,
  /// A character a Windows folder cannot hold: one of "<>|?* or a control character (those also
  /// end or split the address's attribute).
  kCharacter,
  /// A colon anywhere but right after a drive letter ("D:").
  kColon,
  /// More than kMaxImportFolderCharacters characters.
  kTooLong,
};

struct ImportFolderCheck {
  ImportFolderFault fault = ImportFolderFault::kNone;
  /// With kCharacter, the first such character as a message shows it: itself, or "U+0009" for a
  /// control character.
  text::Text character;
};

/// Whether importFolder (GBK, as the settings file or the run's choices hold it) can be named
/// by the description's picture addresses as the folder of the importing Windows computer; the
/// first fault found, walking it character by character. An empty folder is fine. A folder
/// that comes from the user as Unicode is checked for GBK before it becomes GBK (where a
/// character GBK lacks would already be "?").
ImportFolderCheck CheckImportFolder(std::string_view importFolder);

/// What is wrong with an import folder (GBK), to follow its name in a message: "中有…",
/// "超过…"; empty for kNone.
text::Text ImportFolderFaultReason(const ImportFolderCheck& check);

/// The message (GBK) that tells the user that the import folder cannot be used and why, naming
/// it; empty when it can.
text::Text ImportFolderFaultMessage(std::string_view importFolder);

}  // namespace marrowfin::pipeline
