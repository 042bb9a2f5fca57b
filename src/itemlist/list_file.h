#pragma once
// The item list file: GBK text, one item per line, the cells name, offerId, price and address
// joined by "||". Reading, and the form a cell must take to be written into a line; the file is
// read whole before the list is touched.
//
// Thread safety: ParseListFile is pure; ImportList replaces the list in one step through
// ItemList::ReplaceRows, so it may run while other threads use the list.

#include <filesystem>
#include <string_view>
#include <vector>

#include "itemlist/item_list.h"
#include "text/text.h"

namespace marrowfin::itemlist {

/// The lines of a list file: a line ends at LF (a CR just before it is dropped), at a zero byte
/// or at 0x1A; a zero byte or 0x1A where a line would begin ends the file.
std::vector<std::string_view> ListFileLines(std::string_view bytes);
/// The parts of a line between "||" separators (found by stepping over two-byte characters);
/// empty parts count, except one after a final separator; an empty line has no parts.
std::vector<std::string_view> SplitListLine(std::string_view line);
/// The cell as it can stand in a line of a list file without ending the line or the cell: CR, LF,
/// NUL and 0x1A become spaces, every "||" (found by characters) becomes "|" until none is left,
/// a lone first byte at the end is dropped and a "|" at either end is removed; a byte that is no
/// character of the code page (0xFF, or a first byte whose second byte cannot follow it) becomes
/// "?". Cells that hold none of these are returned as they are.
text::Text ListFileCell(std::string_view cell);
/// The rows of every line that has exactly four parts (name, offerId, price, address), in file
/// order, nothing trimmed; other lines are skipped, and the 1-based numbers of those that are not
/// empty go to droppedLines when it is given. Empty when no line qualifies.
std::vector<ItemRow> ParseListFile(std::string_view bytes,
                                   std::vector<int>* droppedLines = nullptr);
/// Reads the whole file, then replaces every row of list by its rows, each offer once (the first
/// row of an offer id; rows without id all stay, DropRepeatedOffers), and refreshes the count
/// label; false (the list untouched) when the file cannot be read. droppedLines as for
/// ParseListFile; repeatsLeftOut, when given, receives how many rows were left out as repeats.
bool ImportList(const std::filesystem::path& path, ItemList& list,
                std::vector<int>* droppedLines = nullptr, int* repeatsLeftOut = nullptr);

}  // namespace marrowfin::itemlist
