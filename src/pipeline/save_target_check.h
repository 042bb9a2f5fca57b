#pragma once
// Whether a run can write where its save target says, found out when the run starts and before
// it downloads anything: a name without a base name, a path GBK cannot carry, a folder that is
// missing or cannot be written would otherwise show only at the end, after every download. The
// same goes for the folder the picture addresses name on the importing machine.
//
// Thread safety: every function may run on any thread; PrepareSaveTarget touches the file
// system (it creates the picture folder).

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
};

/// The fault of target's names alone, without looking at the file system: kNoBaseName, kNotGbk,
/// kPackageIsFailedList or kNone.
SaveTargetFault NameFault(const SaveTarget& target);

/// True when a run writing target would replace the file at path: the package or the picture
/// folder is that file, by name or through links. The failed-items list may be that file: the
/// list a run reads is read whole before it starts.
bool TargetReplaces(const SaveTarget& target, const std::filesystem::path& path);

/// Creates the folder the package goes into, and the folders above it that are missing, as a
/// run does before it checks the target; nothing when the folder exists or NameFault refuses the
/// names anyway. The error of the creation when the folder is not there afterwards, else none.
std::error_code CreateSaveFolder(const SaveTarget& target);

/// The message (GBK) that tells the user that the save folder could not be created, naming the
/// folder and why (error as CreateSaveFolder returned it).
text::Text SaveFolderFaultMessage(const SaveTarget& target, std::error_code error);

/// NameFault, then the file system: the package's folder must be a folder this process can
/// create files in and the package path must not be a folder; the picture folder is created
/// (one level) when missing and must be a folder this process can create files in. kNone when a
/// run may write there.
SaveTargetFault PrepareSaveTarget(const SaveTarget& target);

/// The message (GBK) that tells the user about fault (not kNone), naming the path concerned.
text::Text SaveTargetFaultMessage(SaveTargetFault fault, const SaveTarget& target);

/// True when importFolder (GBK, as the settings file or the run's choices hold it) is text GBK
/// carries whole, every byte part of a character of the code page, so that the package can
/// name it; an empty folder fits. A folder that comes from the user as Unicode is checked
/// before it becomes GBK (where a character GBK lacks would already be "?").
bool ImportFolderFitsGbk(std::string_view importFolder);

/// The message (GBK) that tells the user that the import folder cannot be used, naming it.
text::Text ImportFolderFaultMessage(std::string_view importFolder);

}  // namespace marrowfin::pipeline
