// Reads arbitrary bytes as an item list file, writes the rows it found and reads them back.
// Checked: reading the written text gives the rows with each cell as the writer cleans it
// (ListFileCell), except that the first name loses the spaces (0x20 and A1 A1) it begins with,
// which the writer removes from the start of the text, and that a row whose cleaned address is
// empty is lost: its line ends in "||", which reads as three parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "itemlist/item_list.h"
#include "itemlist/list_export.h"
#include "itemlist/list_file.h"

namespace {

using marrowfin::itemlist::ItemRow;

// The rows that reading ListFileText(rows) must give.
std::vector<ItemRow> ReadBack(std::vector<ItemRow> rows) {
  using marrowfin::itemlist::ListFileCell;
  for (ItemRow& row : rows) {
    row = ItemRow{ListFileCell(row.name), ListFileCell(row.price), ListFileCell(row.address),
                  ListFileCell(row.offerId)};
  }
  if (rows.empty()) return rows;
  std::string_view name = rows.front().name;
  for (;;) {
    if (name.starts_with(' ')) {
      name.remove_prefix(1);
    } else if (name.starts_with("\xA1\xA1")) {
      name.remove_prefix(2);
    } else {
      break;
    }
  }
  rows.front().name = std::string(name);
  std::erase_if(rows, [](const ItemRow& row) { return row.address.empty(); });
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marrowfin::itemlist;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<ItemRow> rows = ParseListFile(bytes);
  if (ParseListFile(ListFileText(rows)) != ReadBack(rows)) std::abort();
  return 0;
}
