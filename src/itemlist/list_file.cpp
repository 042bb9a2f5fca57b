#include "itemlist/list_file.h"

#include <utility>

#include "text/ini_file.h"

namespace marrowfin::itemlist {
namespace {

constexpr std::string_view kSeparator = "||";

bool EndsFile(char c) { return c == '\0' || c == '\x1a'; }

// Index of the first byte of the text's last character (0 for an empty text).
std::size_t LastCharacterStart(std::string_view text) {
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size(); at += text::CharacterLength(text, at)) last = at;
  return last;
}

// True for a byte that may follow a first byte in a character of code page 936.
bool IsSecondByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// Every byte that is no character of the code page as "?": another program reading the list
// would stumble over it (a lone 0xFF), or take the byte after it for its second half. A first
// byte at the very end is left for the caller.
void MarkForeignBytes(text::Text& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == 0xFF) {
      text[at] = '?';
    } else if (text::IsLeadByte(byte) && at + 1 < text.size()) {
      if (IsSecondByte(static_cast<unsigned char>(text[at + 1]))) {
        at += 2;
        continue;
      }
      text[at] = '?';
    }
    ++at;
  }
}

}  // namespace

text::Text ListFileCell(std::string_view cell) {
  text::Text out(cell);
  // The line ends are bytes below 0x40, which are never the second byte of a character.
  for (char& c : out) {
    if (c == '\r' || c == '\n' || EndsFile(c)) c = ' ';
  }
  MarkForeignBytes(out);
  // One pass leaves "||" where a run of bars was longer than two.
  while (text::Find(out, kSeparator) != -1) out = text::ReplaceAll(out, kSeparator, "|");
  // A bar at the end would join the separator after it ("|||" splits after the first two), and a
  // lone first byte at the end would take the separator's first bar as its second byte.
  while (!out.empty() && LastCharacterStart(out) == out.size() - 1 &&
         (out.back() == '|' || text::IsLeadByte(static_cast<unsigned char>(out.back())))) {
    out.pop_back();
  }
  while (!out.empty() && out.front() == '|') out.erase(0, 1);
  return out;
}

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
      pos += text::CharacterLength(line, pos);
    }
  }
  if (partStart < line.size()) parts.push_back(line.substr(partStart));
  return parts;
}

std::vector<ItemRow> ParseListFile(std::string_view bytes, std::vector<int>* droppedLines) {
  std::vector<ItemRow> rows;
  int lineNumber = 0;
  for (std::string_view line : ListFileLines(bytes)) {
    ++lineNumber;
    const std::vector<std::string_view> parts = SplitListLine(line);
    if (parts.size() != 4) {
      if (droppedLines != nullptr && !line.empty()) droppedLines->push_back(lineNumber);
      continue;
    }
    rows.push_back(ItemRow{text::Text(parts[0]), text::Text(parts[2]), text::Text(parts[3]),
                           text::Text(parts[1])});
  }
  return rows;
}

bool ImportList(const std::filesystem::path& path, ItemList& list, std::vector<int>* droppedLines,
                int* repeatsLeftOut) {
  // The whole file is read before the list is touched, so an unreadable file leaves the rows the
  // user had in place of an empty list.
  std::optional<std::string> bytes = text::ReadWholeFile(path);
  if (!bytes) return false;
  std::vector<ItemRow> rows = ParseListFile(*bytes, droppedLines);
  const int repeats = DropRepeatedOffers(rows);
  if (repeatsLeftOut != nullptr) *repeatsLeftOut = repeats;
  list.ReplaceRows(std::move(rows));
  return true;
}

}  // namespace marrowfin::itemlist
