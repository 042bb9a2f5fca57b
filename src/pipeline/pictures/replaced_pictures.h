#pragma once
// The picture files a replaced package leaves behind. A run that writes its package over an
// earlier one (the same list again, a merge, a run of the failed items) has made new picture
// files for the records it made; the earlier package's files of the records it no longer holds
// would otherwise pile up in the picture folder, run after run. They go once the new package is
// written, never before: a run that ends early (a stop, a crash, a write that failed) leaves the
// earlier package and every file it names as they were.
//
// What the earlier package named is read from the package itself, before it is replaced; a
// package that cannot be read gives nothing to remove. Description pictures are named by their
// address and shared by records, runs and the packages of one base name (p.csv and p.txt share
// the folder p/): a file that the new package or any other package of the base name names stays,
// and when one of those cannot be read whole nothing is removed. Only files inside the picture
// folder are ever removed.
//
// Thread safety: every function touches only the files of the target it is given, which no
// other run may write meanwhile.

#include <filesystem>
#include <optional>
#include <utility>

#include "package/package_body.h"
#include "package/package_format.h"
#include "pipeline/save_target.h"

namespace marrowfin::pipeline {

/// A package as it was before a run replaced it.
struct EarlierPackage {
  /// An earlier package whose records will spool into spoolFolder.
  explicit EarlierPackage(std::filesystem::path spoolFolder) : body(std::move(spoolFolder)) {}

  package::PackageBody body;
  /// The format that read it whole; null when there was no package or it could not be read.
  const package::PackageFormat* format = nullptr;
};

/// Reads the package at target's path, with whichever format wrote it, into earlier (format
/// null when there is none or it cannot be read whole).
void ReadEarlierPackage(const SaveTarget& target, EarlierPackage& earlier);

/// Once written (of format) has replaced earlier at target's path: removes each picture file
/// earlier named that neither written nor another package of target's base name names (and a
/// description folder left empty by that). The number of files removed; 0 when earlier was not
/// read or one of the packages cannot be read whole.
int RemoveReplacedPictures(const SaveTarget& target, const EarlierPackage& earlier,
                           const package::PackageBody& written,
                           const package::PackageFormat& format);

/// Where file lies inside folder, as a path relative to folder; nothing when it lies outside (or
/// is folder itself). Judged by the paths alone, both taken against the working folder when
/// relative, "." and ".." resolved.
std::optional<std::filesystem::path> PathInside(const std::filesystem::path& folder,
                                                const std::filesystem::path& file);

/// Removes file when PathInside finds it inside folder and no folder between them is a link
/// (which may lead anywhere); a file outside is never touched. True when a file was removed.
bool RemoveFileInside(const std::filesystem::path& folder, const std::filesystem::path& file);

}  // namespace marrowfin::pipeline
