#pragma once
// The picture files a package's records name, found in the records themselves: a run that
// replaces a package tells by them which files of its picture folder the earlier package named
// and the new one no longer does.
//
// A record names its main pictures in its picture field, "name:1:position:|;" for each (the file
// is the name with the format's picture extension), and its description pictures by their local
// addresses in the description: ".../<picture folder>/<description folder>/<file>", the file
// being the short hash of the picture's address, "." and the extension of its type. Each is
// given as a path relative to the picture folder (GBK, "/" between the description folder and
// its file). A description may quote any text, so a text that merely looks like such an address
// is given too: whoever removes files by these names removes only the files that no package
// still names.
//
// Thread safety: pure functions.

#include <functional>
#include <string_view>

#include "package/package_reader.h"

namespace marrowfin::package {

/// Hands found each picture file that record (final GBK bytes, "\r\n" last) names, relative to
/// the picture folder named pictureFolderName (the package's base name), main picture files
/// with pictureExtension (dot included); a file may be handed more than once. False, with nothing
/// handed, when the record is not one of layout's fields.
bool ForEachNamedPicture(std::string_view record, const PackageLayout& layout,
                         std::string_view pictureExtension, std::string_view pictureFolderName,
                         const std::function<void(std::string_view)>& found);

}  // namespace marrowfin::package
