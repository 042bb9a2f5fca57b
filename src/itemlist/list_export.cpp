#include "itemlist/list_export.h"

#include "itemlist/list_file.h"
#include "text/atomic_file.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::itemlist {

text::Text ListFileText(const std::vector<ItemRow>& rows) {
  text::Text out;
  for (const ItemRow& row : rows) {
    // A cell that could end its line or its cell would turn one row into several, or none.
    out += ListFileCell(row.name);
    out += "||";
    out += ListFileCell(row.offerId);
    out += "||";
    out += ListFileCell(row.price);
    out += "||";
    out += ListFileCell(row.address);
    out += "\r\n";
  }
  // Only the start of the whole text is cleaned: a first name that begins with spaces loses
  // them, every other cell is written as it is.
  std::size_t start = 0;
  for (;;) {
    if (start < out.size() && out[start] == ' ') {
      ++start;
    } else if (out.compare(start, 2, "\xA1\xA1") == 0) {
      start += 2;
    } else {
      break;
    }
  }
  out.erase(0, start);
  return out;
}

bool WriteListFile(const std::filesystem::path& path, const std::vector<ItemRow>& rows) {
  // In one step: a list cut short by a full disk would still import, without its last rows.
  return text::WriteFileAtomically(path, ListFileText(rows)).ok();
}

ExportResult ExportList(const std::filesystem::path& path, const ItemList& list,
                        ui::UiServices& ui) {
  const std::vector<ItemRow> rows = list.Rows();
  if (rows.empty()) return ExportResult::kEmptyList;
  if (!WriteListFile(path, rows)) {
    ui.ShowMessage(GBK("宝贝列表导出失败，请检查文件路径！"), GBK("提示"), ui::MessageIcon::kError);
    return ExportResult::kFailed;
  }
  ui.ShowMessage(GBK("宝贝列表已经成功导出！"), GBK("信息："));
  return ExportResult::kWritten;
}

bool ImportList(const std::filesystem::path& path, ItemList& list, ui::UiServices& ui) {
  std::vector<int> droppedLines;
  int repeats = 0;
  if (!ImportList(path, list, &droppedLines, &repeats)) {
    ui.ShowMessage(GBK("宝贝列表文件读取失败，列表没有改变！"), GBK("温馨提示："),
                   ui::MessageIcon::kExclamation);
    return false;
  }
  LogDroppedLines(droppedLines, ui);
  LogRepeatsLeftOut(repeats, ui);
  ui.ShowMessage(GBK("已经成功导入宝贝列表！"), GBK("温馨提示："));
  return true;
}

void LogDroppedLines(const std::vector<int>& droppedLines, ui::UiServices& ui) {
  if (droppedLines.empty()) return;
  constexpr std::size_t kNamed = 20;
  text::Text numbers;
  for (std::size_t i = 0; i < droppedLines.size() && i < kNamed; ++i)
    numbers += (i == 0 ? "" : GBK("、")) + std::to_string(droppedLines[i]);
  if (droppedLines.size() > kNamed) numbers += GBK(" 等 ") + std::to_string(droppedLines.size());
  ui.AppendLogLine(text::LogLine(GBK(" 列表文件第 ") + numbers +
                                 GBK(" 行不是“名称||编号||价格||地址”，没有导入")));
}

void LogRepeatsLeftOut(int repeats, ui::UiServices& ui) {
  if (repeats <= 0) return;
  ui.AppendLogLine(text::LogLine(GBK(" 列表文件中有 ") + std::to_string(repeats) +
                                 GBK(" 个重复的宝贝（ID相同），每个宝贝只导入一次")));
}

}  // namespace marrowfin::itemlist
