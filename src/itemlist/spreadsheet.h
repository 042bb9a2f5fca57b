#pragma once
// The list as a spreadsheet: an Excel 97-2003 workbook (BIFF8 records in an OLE2 compound file)
// with one sheet: the header row "宝贝名称", "宝贝价格", "宝贝地址", then name, price and address
// of every row, every cell text formatted as text ("@"). The file is then handed to the
// desktop's default program for it.
//
// Thread safety: every function may run on any thread; the list is read in one step. The file
// opener is called on the calling thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "itemlist/item_list.h"

namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::itemlist {

/// Rows a sheet holds below its header row; later list rows are left out.
inline constexpr std::size_t kSpreadsheetMaxRows = 65535;
/// Characters a cell holds; longer texts are cut.
inline constexpr std::size_t kSpreadsheetMaxCellChars = 32767;

/// The workbook stream ("Workbook") of the sheet for rows: BIFF8 records, strings as UTF-16.
std::string WorkbookStream(const std::vector<ItemRow>& rows);
/// Writes the workbook of rows to path as an OLE2 compound file in one step (WriteFileAtomically,
/// synced); false when it cannot be written, the previous file then being left whole.
bool WriteSpreadsheet(const std::filesystem::path& path, const std::vector<ItemRow>& rows);

/// Opens a file with the program the desktop associates with it; false when that could not be
/// started or reported a failure.
using FileOpener = std::function<bool(const std::filesystem::path&)>;
/// Runs "xdg-open FILE" (found on PATH, started with an argument vector, never through a shell)
/// and waits for it; false when it cannot be started or exits with a failure status.
bool OpenWithDesktop(const std::filesystem::path& file);

enum class SpreadsheetResult {
  kOpened,       ///< written and handed to the opener
  kWriteFailed,  ///< the file could not be written; a message said so
  kOpenFailed,   ///< written, but the opener failed (nothing is shown, as without a program)
};

/// The "用EXCEL打开宝贝列表" command: writes programFolder + "/temp.xls" from the list (replacing
/// it) and opens it with opener (OpenWithDesktop when empty).
SpreadsheetResult OpenListInSpreadsheet(const std::filesystem::path& programFolder,
                                        const ItemList& list, ui::UiServices& ui,
                                        const FileOpener& opener = {});

}  // namespace marrowfin::itemlist
