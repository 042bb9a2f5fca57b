#pragma once
// The list commands around the list file: export the list to a file and import one, each with
// the message the user sees afterwards.
//
// Thread safety: every function may run on any thread; the list is read or replaced in one step
// (ItemList::Rows, ItemList::ReplaceRows), so the commands may run while readers and workers use
// the list. Messages go through UiServices, which the caller keeps alive.

#include <filesystem>
#include <vector>

#include "itemlist/item_list.h"
#include "text/text.h"

namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::itemlist {

/// The list-file text of rows: name, offerId, price and address, each as ListFileCell writes it,
/// joined by "||", each line ending "\r\n", with the spaces (0x20 and A1 A1) at the very beginning
/// of the whole text removed.
text::Text ListFileText(const std::vector<ItemRow>& rows);
/// Writes ListFileText(rows) to path in one step (WriteFileAtomically, synced); false when it
/// cannot be written, the previous file then being left whole.
bool WriteListFile(const std::filesystem::path& path, const std::vector<ItemRow>& rows);

enum class ExportResult {
  kEmptyList,  ///< nothing to export: no file written, no message
  kWritten,    ///< the file was written; "宝贝列表已经成功导出！" was shown
  kFailed,     ///< the file could not be written; a failure message was shown
};

/// The "导出列表" command after its file dialog: writes the list to path and tells the user how
/// it went; an empty list writes nothing and shows nothing.
ExportResult ExportList(const std::filesystem::path& path, const ItemList& list,
                        ui::UiServices& ui);
/// The "导入列表" command after its file dialog: replaces the list by the file's rows, each offer
/// once, logs the lines it could not take (LogDroppedLines) and how many repeats it left out, and
/// shows "已经成功导入宝贝列表！"; when the file
/// cannot be read the list is left as it was, a failure message is shown and the result is false.
bool ImportList(const std::filesystem::path& path, ItemList& list, ui::UiServices& ui);

/// Logs one line naming the lines of a list file that were not taken as items (1-based; the
/// first 20, then how many more); nothing when there are none.
void LogDroppedLines(const std::vector<int>& droppedLines, ui::UiServices& ui);
/// Logs one line saying how many rows of a list file were left out as repeats of an offer listed
/// above them (ImportList's repeatsLeftOut); nothing when there are none.
void LogRepeatsLeftOut(int repeats, ui::UiServices& ui);

}  // namespace marrowfin::itemlist
