#include "itemlist/spreadsheet.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "text/atomic_file.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

extern char** environ;

namespace marrowfin::itemlist {
namespace {

// Record types of the BIFF8 records written here.
enum : std::uint16_t {
  kEof = 0x000A,
  kCodePage = 0x0042,
  kWindow1 = 0x003D,
  kFont = 0x0031,
  kColInfo = 0x007D,
  kBoundSheet = 0x0085,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kExtSst = 0x00FF,
  kDimensions = 0x0200,
  kWindow2 = 0x023E,
  kStyle = 0x0293,
  kXf = 0x00E0,
  kContinue = 0x003C,
  kBof = 0x0809,
};

// The most data one record carries; more goes on in CONTINUE records.
constexpr std::size_t kMaxRecordData = 8224;
// The built-in number format "@": the cell's value is text.
constexpr std::uint16_t kTextFormat = 49;
// Fifteen style XFs, the default cell XF, then the one text cell XF every cell uses.
constexpr std::uint16_t kTextCellXf = 16;
// The compound file keeps streams below this size in its mini stream, which Excel does not
// accept for the workbook.
constexpr std::size_t kMinWorkbookStream = 4096;

class Data {
 public:
  Data& U8(std::uint8_t v) {
    m_bytes.push_back(static_cast<char>(v));
    return *this;
  }
  // Little-endian: the low byte (or half) first.
  Data& U16(std::uint16_t v) {
    return U8(static_cast<std::uint8_t>(v & 0xFF)).U8(static_cast<std::uint8_t>(v >> 8));
  }
  Data& U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v & 0xFFFF)).U16(static_cast<std::uint16_t>(v >> 16));
  }
  Data& Chars(std::u16string_view chars) {
    for (char16_t c : chars) U16(static_cast<std::uint16_t>(c));
    return *this;
  }
  // A string with an 8-bit character count, always stored as UTF-16.
  Data& ShortString(std::u16string_view chars) {
    return U8(static_cast<std::uint8_t>(chars.size())).U8(1).Chars(chars);
  }
  const std::string& bytes() const { return m_bytes; }
  std::size_t size() const { return m_bytes.size(); }

 private:
  std::string m_bytes;
};

class Stream {
 public:
  // Appends one record and returns the stream position of its header.
  std::size_t Record(std::uint16_t type, const Data& data) {
    const std::size_t position = m_bytes.size();
    Data header;
    header.U16(type).U16(static_cast<std::uint16_t>(data.size()));
    m_bytes += header.bytes();
    m_bytes += data.bytes();
    return position;
  }
  void PatchU32(std::size_t position, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) {
      m_bytes[position + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
  }
  std::size_t size() const { return m_bytes.size(); }
  std::string& bytes() { return m_bytes; }

 private:
  std::string m_bytes;
};

Data Bof(std::uint16_t substream) {
  Data d;
  d.U16(0x0600).U16(substream).U16(0x0DBB).U16(0x07CC).U32(0).U32(6);
  return d;
}

Data Font() {
  Data d;
  d.U16(220).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(134).U8(0);
  d.ShortString(u"宋体");
  return d;
}

Data Xf(std::uint16_t format, bool style, std::uint8_t usedAttributes) {
  Data d;
  d.U16(0).U16(format).U16(style ? 0xFFF5 : 0x0001).U8(0x20).U8(0).U8(0).U8(usedAttributes);
  d.U32(0).U32(0).U16(0x20C0);
  return d;
}

Data ColInfo(std::uint16_t column, std::uint16_t widthChars) {
  Data d;
  d.U16(column).U16(column).U16(static_cast<std::uint16_t>(widthChars * 256)).U16(15).U16(0).U16(0);
  return d;
}

// Where a shared string begins: which SST/CONTINUE record, and where in its data.
struct StringPlace {
  std::size_t record = 0;
  std::size_t offset = 0;
};

// The shared string table as record payloads: the first is the SST record, the others CONTINUE
// records. A string's characters may run on into the next record, which then begins with the
// string's option byte again; its count and option byte and its first character are never split.
struct SharedStrings {
  std::vector<Data> records;
  std::vector<StringPlace> places;
};

SharedStrings BuildSharedStrings(const std::vector<std::u16string>& strings) {
  SharedStrings table;
  table.records.emplace_back();
  table.records.back()
      .U32(static_cast<std::uint32_t>(strings.size()))
      .U32(static_cast<std::uint32_t>(strings.size()));
  for (const std::u16string& s : strings) {
    const std::size_t head = 3 + (s.empty() ? 0 : 2);
    if (table.records.back().size() + head > kMaxRecordData) table.records.emplace_back();
    table.places.push_back({table.records.size() - 1, table.records.back().size()});
    table.records.back().U16(static_cast<std::uint16_t>(s.size())).U8(1);
    std::u16string_view rest = s;
    while (!rest.empty()) {
      const std::size_t room = (kMaxRecordData - table.records.back().size()) / 2;
      if (room == 0) {
        table.records.emplace_back();
        table.records.back().U8(1);
        continue;
      }
      const std::size_t n = std::min(room, rest.size());
      table.records.back().Chars(rest.substr(0, n));
      rest.remove_prefix(n);
    }
  }
  return table;
}

std::u16string CellText(std::string_view gbk) {
  std::u16string chars = text::GbkToUtf16(gbk);
  if (chars.size() > kSpreadsheetMaxCellChars) chars.resize(kSpreadsheetMaxCellChars);
  return chars;
}

}  // namespace

std::string WorkbookStream(const std::vector<ItemRow>& rows) {
  const std::size_t itemRows = std::min(rows.size(), kSpreadsheetMaxRows);
  std::vector<std::u16string> strings = {CellText(GBK("宝贝名称")), CellText(GBK("宝贝价格")),
                                         CellText(GBK("宝贝地址"))};
  strings.reserve(3 * (itemRows + 1));
  for (std::size_t r = 0; r < itemRows; ++r) {
    strings.push_back(CellText(rows[r].name));
    strings.push_back(CellText(rows[r].price));
    strings.push_back(CellText(rows[r].address));
  }

  Stream s;
  s.Record(kBof, Bof(0x0005));
  s.Record(kCodePage, Data().U16(1200));
  s.Record(
      kWindow1,
      Data().U16(0x0168).U16(0x001E).U16(0x4000).U16(0x2000).U16(0x0038).U16(0).U16(0).U16(1).U16(
          0x0258));
  // Font index 4 does not exist in BIFF; five records give the indices 0 to 3 and 5.
  for (int k = 0; k < 5; ++k) s.Record(kFont, Font());
  s.Record(kXf, Xf(0, true, 0));
  for (int k = 1; k < 15; ++k) s.Record(kXf, Xf(0, true, 0xF4));
  s.Record(kXf, Xf(0, false, 0));
  s.Record(kXf, Xf(kTextFormat, false, 0x04));
  s.Record(kStyle, Data().U16(0x8000).U8(0).U8(0xFF));
  const std::size_t boundSheet =
      s.Record(kBoundSheet, Data().U32(0).U8(0).U8(0).ShortString(u"Sheet1"));

  const SharedStrings table = BuildSharedStrings(strings);
  std::vector<std::size_t> recordStarts;
  for (std::size_t k = 0; k < table.records.size(); ++k) {
    recordStarts.push_back(s.Record(k == 0 ? kSst : kContinue, table.records[k]));
  }
  // Every bucket of the index names where its first string begins.
  const std::size_t perBucket = std::max<std::size_t>(8, (strings.size() + 127) / 128);
  Data extSst;
  extSst.U16(static_cast<std::uint16_t>(perBucket));
  for (std::size_t k = 0; k < strings.size(); k += perBucket) {
    const StringPlace place = table.places[k];
    const std::size_t inRecord = 4 + place.offset;
    extSst.U32(static_cast<std::uint32_t>(recordStarts[place.record] + inRecord))
        .U16(static_cast<std::uint16_t>(inRecord))
        .U16(0);
  }
  s.Record(kExtSst, extSst);
  s.Record(kEof, Data());

  s.PatchU32(boundSheet + 4, static_cast<std::uint32_t>(s.size()));
  s.Record(kBof, Bof(0x0010));
  s.Record(kColInfo, ColInfo(0, 60));
  s.Record(kColInfo, ColInfo(1, 12));
  s.Record(kColInfo, ColInfo(2, 50));
  s.Record(kDimensions,
           Data().U32(0).U32(static_cast<std::uint32_t>(itemRows + 1)).U16(0).U16(3).U16(0));
  for (std::size_t k = 0; k < strings.size(); ++k) {
    s.Record(kLabelSst, Data()
                            .U16(static_cast<std::uint16_t>(k / 3))
                            .U16(static_cast<std::uint16_t>(k % 3))
                            .U16(kTextCellXf)
                            .U32(static_cast<std::uint32_t>(k)));
  }
  s.Record(kWindow2, Data().U16(0x06B6).U16(0).U16(0).U16(64).U16(0).U16(0).U16(0).U32(0));
  s.Record(kEof, Data());

  std::string& bytes = s.bytes();
  if (bytes.size() < kMinWorkbookStream) bytes.resize(kMinWorkbookStream, '\0');
  return std::move(bytes);
}

bool WriteSpreadsheet(const std::filesystem::path& path, const std::vector<ItemRow>& rows) {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
  const std::string workbook = WorkbookStream(rows);
  const auto writeCompoundFile = [&](std::FILE* file) {
    // The compound file goes into the one-step write's stream, which stays open for it.
    GsfOutput* sink = gsf_output_stdio_new_FILE(path.c_str(), file, TRUE);
    if (sink == nullptr) return false;
    bool ok = false;
    if (GsfOutfile* ole = gsf_outfile_msole_new(sink)) {
      if (GsfOutput* stream = gsf_outfile_new_child(ole, "Workbook", FALSE)) {
        ok = gsf_output_write(stream, workbook.size(),
                              reinterpret_cast<const guint8*>(workbook.data())) != FALSE;
        ok = gsf_output_close(stream) != FALSE && ok;
        g_object_unref(stream);
      }
      ok = gsf_output_close(GSF_OUTPUT(ole)) != FALSE && ok;
      g_object_unref(ole);
    }
    if (!gsf_output_is_closed(sink)) ok = gsf_output_close(sink) != FALSE && ok;
    // A failed write is recorded on the sink even where a close reports success.
    ok = ok && gsf_output_error(sink) == nullptr;
    g_object_unref(sink);
    return ok;
  };
  return text::WriteFileAtomically(path, writeCompoundFile).ok();
}

bool OpenWithDesktop(const std::filesystem::path& file) {
  // An absolute path never reads as an option of the opener.
  std::error_code ignored;
  std::string argument = std::filesystem::absolute(file, ignored).string();
  if (argument.empty()) argument = file.string();
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SpreadsheetResult OpenListInSpreadsheet(const std::filesystem::path& programFolder,
                                        const ItemList& list, ui::UiServices& ui,
                                        const FileOpener& opener) {
  const std::filesystem::path path = programFolder / "temp.xls";
  if (!WriteSpreadsheet(path, list.Rows())) {
    ui.ShowMessage(GBK("表格文件写入失败：") + text::PathToGbk(path), GBK("提示"),
                   ui::MessageIcon::kError);
    return SpreadsheetResult::kWriteFailed;
  }
  ui.ProcessPendingEvents();
  const bool opened = opener ? opener(path) : OpenWithDesktop(path);
  return opened ? SpreadsheetResult::kOpened : SpreadsheetResult::kOpenFailed;
}

}  // namespace marrowfin::itemlist
