#include "itemlist/list_file.h"

#include <utility>

#include "text/ini_file.h"

namespace marrowfin::itemlist {
namespace {

constexpr std::string_view kSeparator = "||";

bool EndsFile(char c) { return c == '\0' || c == '\x1a'; }

}  // namespace

std::vector<std::string_view> ListFileLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // A GBK second byte is never below 0x40, so the line ends can be found byte by byte.
  while (pos < bytes.size() && !EndsFile(bytes[pos])) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\n' && !EndsFile(bytes[end])) ++end;
    std::string_view line = bytes.substr(pos, end - pos);
    if (end < bytes.size() && bytes[end] == '\n' && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    pos = end + 1;  // past the line end, whichever byte it was
  }
  return lines;
}

std::vector<std::string_view> SplitListLine(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t partStart = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line.compare(pos, kSeparator.size(), kSeparator) == 0) {
      parts.push_back(line.substr(partStart, pos - partStart));
      pos += kSeparator.size();
      partStart = pos;
    } else {
      // A two-byte character may end in '|'; it is never half of a separator.
      pos += static_cast<unsigned char>(line[pos]) >= 0x80 ? 2 : 1;
    }
  }
  if (partStart < line.size()) parts.push_back(line.substr(partStart));
  return parts;
}

std::vector<ItemRow> ParseListFile(std::string_view bytes) {
  std::vector<ItemRow> rows;
  for (std::string_view line : ListFileLines(bytes)) {
    const std::vector<std::string_view> parts = SplitListLine(line);
    if (parts.size() != 4) continue;
    rows.push_back(ItemRow{text::Text(parts[0]), text::Text(parts[2]), text::Text(parts[3]),
                           text::Text(parts[1])});
  }
  return rows;
}

bool ImportList(const std::filesystem::path& path, ItemList& list) {
  // The whole file is read before the list is touched, so an unreadable file leaves the rows the
  // user had in place of an empty list.
  std::optional<std::string> bytes = text::ReadWholeFile(path);
  if (!bytes) return false;
  list.ReplaceRows(ParseListFile(*bytes));
  return true;
}

}  // namespace marrowfin::itemlist
