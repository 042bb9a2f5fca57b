#pragma once
// Where a run writes: the package file and, beside it, the folder of its picture files.
//
// Thread safety: SaveTarget is a value. The run controller keeps the current one under its own
// lock and hands out copies, so "更改" may replace it during a run: the run keeps the picture
// folder it started with and reads the package path again when it completes.

#include <string_view>

#include "text/text.h"

namespace marrowfin::pipeline {

struct SaveTarget {
  /// The text of the save-path box; the package is written to exactly this path.
  text::Text packagePath;
  /// packagePath up to and including its last "/"; empty when it has none.
  text::Text saveFolder;
  /// The file name of packagePath up to (not including) its first "."; the whole name without one.
  text::Text baseName;
  /// saveFolder followed by baseName: the folder of the run's picture files.
  text::Text pictureFolder;

  /// The target with every part derived from packagePath (GBK, "/" as the folder separator).
  static SaveTarget FromPath(std::string_view packagePath);

  bool operator==(const SaveTarget&) const = default;
};

}  // namespace marrowfin::pipeline
