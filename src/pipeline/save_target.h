#pragma once
// Where a run writes: the package file and, beside it, the folder of its picture files; and
// where the description's picture addresses find that folder once the package is imported.
//
// Thread safety: SaveTarget is a value. The run controller keeps the target of the next run
// under its own lock and hands out copies; a run takes the whole target when it starts, so
// "更改" or typing during a run changes only the runs that follow.

#include <string_view>

#include "text/text.h"

namespace marrowfin::pipeline {

struct SaveTarget {
  /// The text of the save-path box; the package is written to exactly this path.
  text::Text packagePath;
  /// packagePath up to and including its last "/"; empty when it has none.
  text::Text saveFolder;
  /// The file name of packagePath up to (not including) its first "."; empty when the file name
  /// holds no "." (or begins with one), and a run then refuses the target.
  text::Text baseName;
  /// saveFolder followed by baseName: the folder of the run's picture files.
  text::Text pictureFolder;
  /// False when the path as the user gave it holds characters GBK cannot carry (packagePath
  /// shows them as "?"): the package names its pictures in GBK, so a run refuses the target.
  bool fitsGbk = true;

  /// The target with every part derived from packagePath (GBK, "/" as the folder separator).
  static SaveTarget FromPath(std::string_view packagePath);
  /// The target of a path given in UTF-8 (a command-line argument, a text box), with fitsGbk
  /// telling whether its GBK text converts back to exactly that path.
  static SaveTarget FromUtf8Path(std::string_view utf8Path);

  /// This target, or for a non-empty packagePath without any "." the target of packagePath + ".csv"
  /// (as "更改" completes a chosen name).
  SaveTarget WithDefaultExtension() const;

  /// pictureFolder made absolute against the working folder (GBK): the folder the description's
  /// picture addresses name when there is no import folder.
  text::Text LocalPictureFolder() const;

  /// The address of the picture folder as the description's picture addresses write it, without
  /// a separator at its end. With an empty importFolder it is this machine's folder: "file://" +
  /// LocalPictureFolder(). Otherwise importFolder (GBK) is the folder that holds the package and
  /// its picture folder on the machine that imports them: "file:///" +
  /// ImportFolderInAddresses(importFolder) (a leading "/" not doubled; a network folder
  /// "//server/share" gives "file://server/share") + "/" + baseName. The folders' names go
  /// through AddressPart.
  text::Text PictureFolderAddress(std::string_view importFolder) const;

  bool operator==(const SaveTarget&) const = default;
};

/// importFolder (GBK) as picture addresses write it: every backslash made "/", separators in a
/// row made one and those at its end dropped ("D:\淘宝数据包\" gives "D:/淘宝数据包"; a drive
/// letter stays as it is, a root folder stays "/"), except that a network folder keeps the two
/// separators it begins with ("\\server\share" gives "//server/share"); empty for an empty
/// importFolder.
text::Text ImportFolderInAddresses(std::string_view importFolder);

/// part (GBK, a folder's or a file's name) as it stands in a picture address: every "%" written
/// "%25" and every "#" "%23", the two characters that would begin an escape or end the path;
/// everything else, spaces and characters beyond ASCII included, as it is, so that the
/// addresses keep the bytes the importing program has always been given.
text::Text AddressPart(std::string_view part);

}  // namespace marrowfin::pipeline
