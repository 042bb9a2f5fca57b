#pragma once
// The list as the desktop program keeps it between its starts, with the save path it was meant
// for: written in one step after every change (so that a killed program loses at most the last
// changes) and read at the next start. Unlike the list file of list_file.h, which a user reads
// and edits, this file takes every cell back exactly as it was (empty cells, "||", line breaks).
//
// The file: the line "marrowfin kept list 1", then "path", TAB and the package path (UTF-8, as
// the save-path box holds it), "packaged", TAB and "1" when the list has been packaged to that
// path since its last change (else "0"), and one line per row: "row", TAB and the four cells
// (GBK) in the list's column order, separated by TAB. In each value "\" is written "\\", TAB
// "\t", CR "\r" and LF "\n"; lines end in LF.
//
// Thread safety: every function may run on any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "itemlist/item_list.h"

namespace marrowfin::itemlist {

struct KeptList {
  /// The package path the list is meant for (UTF-8); empty when none was kept.
  std::string packagePath;
  /// True when a run has written the list's package to packagePath since the list last changed.
  bool packaged = false;
  std::vector<ItemRow> rows;

  friend bool operator==(const KeptList&, const KeptList&) = default;
};

/// The file's text for kept.
std::string KeptListText(const KeptList& kept);
/// The kept list of a file's text; nothing when the text does not begin with the file's first
/// line. Lines that are none of the file's kinds are skipped.
std::optional<KeptList> ParseKeptList(std::string_view text);

/// Writes kept to path in one step (WriteFileAtomically, synced); false when that failed, the
/// previous file then being left whole.
bool WriteKeptList(const std::filesystem::path& path, const KeptList& kept);
/// Reads the file at path; nothing when it is missing, unreadable or not a kept list.
std::optional<KeptList> ReadKeptList(const std::filesystem::path& path);

}  // namespace marrowfin::itemlist
