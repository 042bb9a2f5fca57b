/*
 * Turns a KeptList into line-based text and back, and writes or reads that text as a file.
 * KeptListText writes the first line, the path and packaged lines, then one line per row, escaping
 * each value so that TAB and line breaks cannot split a line. ParseKeptList cuts each line at TAB
 * with Fields, unescapes each field, and keeps only lines whose first field and field count match
 * a known kind. WriteKeptList writes the text through WriteFileAtomically, and ReadKeptList reads
 * at most kLargestFile bytes before parsing.
 */
#include "itemlist/kept_list.h"

#include <system_error>

#include "text/atomic_file.h"
#include "text/ini_file.h"

namespace marrowfin::itemlist {
namespace {

constexpr std::string_view kFirstLine = "marrowfin kept list 1";
// A kept list holds at most what a user gathers; a larger file is none of ours.
constexpr std::size_t kLargestFile = 256 * 1024 * 1024;

// Byte by byte: a GBK character's second byte may be "\" (0x5C), and it comes back the same.
void AppendEscaped(std::string& out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

std::string Unescaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash as the last byte has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      // Any other escaped byte, a backslash included, stands for itself: "\\\\" gives "\\", and
      // "\\x" gives "x".
      default:
        out += value[i];
    }
  }
  return out;
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    // A line without TAB is one field, so fields is never empty and fields[0] is always valid;
    // "a\t\tb" gives "a", "" and "b".
    const std::size_t tab = line.find('\t');
    fields.push_back(Unescaped(line.substr(0, tab)));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

std::string KeptListText(const KeptList& kept) {
  std::string out(kFirstLine);
  out += "\npath\t";
  AppendEscaped(out, kept.packagePath);
  out += kept.packaged ? "\npackaged\t1\n" : "\npackaged\t0\n";
  for (const ItemRow& row : kept.rows) {
    out += "row";
    for (const text::Text* cell : {&row.name, &row.price, &row.address, &row.offerId}) {
      out += '\t';
      AppendEscaped(out, *cell);
    }
    out += '\n';
  }
  return out;
}

std::optional<KeptList> ParseKeptList(std::string_view text) {
  const std::size_t firstEnd = text.find('\n');
  if (text.substr(0, firstEnd) != kFirstLine) return std::nullopt;
  KeptList kept;
  // A text with only the first line parses to an empty KeptList.
  text.remove_prefix(firstEnd == std::string_view::npos ? text.size() : firstEnd + 1);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::vector<std::string> fields = Fields(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A later path line replaces an earlier one.
    if (fields[0] == "path" && fields.size() == 2) {
      kept.packagePath = fields[1];
    } else if (fields[0] == "packaged" && fields.size() == 2) {
      // Any value other than "1" reads as not packaged.
      kept.packaged = fields[1] == "1";
    } else if (fields[0] == "row" && fields.size() == 5) {
      kept.rows.push_back(ItemRow{fields[1], fields[2], fields[3], fields[4]});
    }
  }
  return kept;
}

bool WriteKeptList(const std::filesystem::path& path, const KeptList& kept) {
  std::error_code error;
  // Its error is ignored; the result comes from the write alone.
  std::filesystem::create_directories(path.parent_path(), error);
  return text::WriteFileAtomically(path, KeptListText(kept)).ok();
}

std::optional<KeptList> ReadKeptList(const std::filesystem::path& path) {
  const text::BoundedRead read = text::ReadRegularFile(path, kLargestFile);
  if (read.status != text::BoundedReadStatus::kRead) return std::nullopt;
  return ParseKeptList(read.content);
}

}  // namespace marrowfin::itemlist
