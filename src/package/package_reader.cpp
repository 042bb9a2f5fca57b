#include "package/package_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "text/gbk.h"

namespace marrowfin::package {
namespace {

namespace fs = std::filesystem;
using text::Text;

// Even, so that a block of UTF-16 records never ends inside a code unit.
constexpr std::size_t kBlockSize = std::size_t{1} << 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

PackageReadResult Failure(PackageReadStatus status, std::string problem) {
  return {status, std::move(problem)};
}

PackageReadResult Damaged(std::string problem) {
  return Failure(PackageReadStatus::kDamaged, std::move(problem));
}

std::string At(std::uint64_t offset) { return "byte " + std::to_string(offset); }

// Reads size bytes at offset into out; false when the file could not give them all.
bool ReadAt(std::FILE* file, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
         std::fread(out.data(), 1, size, file) == size;
}

// Splits a record (its final GBK bytes, "\r\n" last) into its fields as they stand, quotes
// included; returns what is wrong with it, or the empty text when it is well formed. Quotes,
// separators and line ends are ASCII bytes, which never stand as the second byte of a GBK
// character, so the record can be read byte by byte.
std::string SplitFields(std::string_view record, char separator,
                        std::vector<std::string_view>& fields) {
  fields.clear();
  if (record.size() < 2 || !record.ends_with("\r\n")) return "no CR LF at its end";
  const std::size_t end = record.size() - 2;  // the closing "\r\n"
  const char unquotedStops[] = {separator, '"', '\r', '\n'};
  const std::string_view stops(unquotedStops, std::size(unquotedStops));
  for (std::size_t at = 0;;) {
    const std::size_t start = at;
    const auto wrong = [&fields](std::string_view what) {
      return "field " + std::to_string(fields.size() + 1) + ": " + std::string(what);
    };
    if (record[at] == '"') {
      for (++at;; at += 2) {
        at = record.find('"', at);
        if (at >= end) return wrong("a quoted field that never ends");
        if (record[at + 1] != '"') break;
      }
      ++at;
      if (at != end && record[at] != separator) return wrong("text after its closing quote");
    } else {
      at = record.find_first_of(stops, at);
      if (at != end && record[at] == '"') return wrong("a quote in an unquoted field");
      if (at != end && record[at] != separator) return wrong("a line break outside quotes");
    }
    fields.push_back(record.substr(start, at - start));
    if (at == end) return {};
    ++at;
  }
}

// Cuts the bytes of a file's records into records (at each CR LF outside quotes), checks each,
// and keeps it with its offer id.
class RecordReader {
 public:
  RecordReader(const PackageLayout& layout, std::uint64_t firstOffset, PackageBody& body,
               std::vector<Text>& offerIds)
      : m_layout(layout), m_body(body), m_offerIds(offerIds), m_recordStart(firstOffset) {}

  // Takes the next bytes of the records, which begin at offset in the file; false once a
  // problem has been found (result() says which).
  bool Take(std::string_view bytes, std::uint64_t offset) {
    const std::size_t unit = m_layout.utf16 ? 2 : 1;
    std::size_t from = 0;
    for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
      unsigned value = static_cast<unsigned char>(bytes[at]);
      if (m_layout.utf16)
        value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
      if (value == '"') {
        // A doubled quote inside a quoted field closes and opens again: the state is the same.
        m_inQuotes = !m_inQuotes;
        if (m_inQuotes) m_quoteOpenedAt = offset + at;
      } else if (value == '\n' && m_afterCr && !m_inQuotes) {
        m_pending.append(bytes.substr(from, at + unit - from));
        from = at + unit;
        if (!TakeRecord()) return false;
        m_recordStart = offset + from;
      }
      m_afterCr = value == '\r';
    }
    m_pending.append(bytes.substr(from));
    return true;
  }

  // Called after the last bytes: false when they end inside a record.
  bool Finish() {
    if (m_pending.empty()) return true;
    if (m_inQuotes) {
      m_result =
          Damaged("the file ends inside a quoted field that opens at " + At(m_quoteOpenedAt));
    } else {
      m_result = Damaged("the file ends inside " + RecordName() + ", which lacks its CR LF");
    }
    return false;
  }

  PackageReadResult result() const { return m_result; }

 private:
  std::string RecordName() const {
    return "record " + std::to_string(m_offerIds.size() + 1) + " (from " + At(m_recordStart) + ")";
  }

  bool TakeRecord() {
    Text record;
    if (m_layout.utf16) {
      std::u16string units(m_pending.size() / 2, u'\0');
      for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(m_pending[2 * i]) |
                                         static_cast<unsigned char>(m_pending[2 * i + 1]) << 8);
      }
      record = text::Utf16ToGbk(units);
      // Only a record that the writer's conversion turns back into these very bytes may be
      // kept: the package written again must be the file that was read.
      if (text::GbkToUtf16LeBytes(record) != m_pending)
        return Fail(Damaged(RecordName() + " holds a character that GBK cannot hold"));
    } else {
      record = std::move(m_pending);
    }
    m_pending.clear();
    const std::string problem = SplitFields(record, m_layout.separator, m_fields);
    if (!problem.empty()) return Fail(Damaged(RecordName() + ", " + problem));
    if (m_fields.size() != m_layout.fieldCount) {
      return Fail(Damaged(RecordName() + " has " + std::to_string(m_fields.size()) +
                          " fields, not " + std::to_string(m_layout.fieldCount)));
    }
    Text offerId = m_layout.offerIdField < m_fields.size()
                       ? FieldValue(m_fields[m_layout.offerIdField])
                       : Text();
    if (!m_body.AppendFinal(record)) {
      return Fail(Failure(PackageReadStatus::kCannotRead,
                          "the records could not be kept in a temporary file"));
    }
    m_offerIds.push_back(std::move(offerId));
    return true;
  }

  bool Fail(PackageReadResult result) {
    m_result = std::move(result);
    return false;
  }

  const PackageLayout& m_layout;
  PackageBody& m_body;
  std::vector<Text>& m_offerIds;
  PackageReadResult m_result;
  std::string m_pending;  // the file's bytes of the record not yet ended
  std::vector<std::string_view> m_fields;
  std::uint64_t m_recordStart;
  std::uint64_t m_quoteOpenedAt = 0;
  bool m_inQuotes = false;
  bool m_afterCr = false;
};

PackageReadResult ReadInto(const fs::path& path, const PackageLayout& layout, PackageBody& body,
                           std::vector<Text>& offerIds) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return {PackageReadStatus::kNoFile, {}};
  if (error) return Failure(PackageReadStatus::kCannotRead, error.message());
  if (!fs::is_regular_file(status)) return Failure(PackageReadStatus::kCannotRead, "not a file");
  const File file(std::fopen(path.c_str(), "rb"));
  struct stat info {};
  if (!file || ::fstat(::fileno(file.get()), &info) != 0)
    return Failure(PackageReadStatus::kCannotRead, std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const auto readError = [&file] {
    return Failure(PackageReadStatus::kCannotRead,
                   std::ferror(file.get()) ? std::string("a read error: ") + std::strerror(errno)
                                           : std::string("the file changed while it was read"));
  };

  const std::string_view header = layout.header;
  std::string bytes;
  if (!ReadAt(file.get(), 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, header.size())),
              bytes))
    return readError();
  const auto differ = std::mismatch(bytes.begin(), bytes.end(), header.begin()).first;
  if (differ != bytes.end()) {
    return Failure(PackageReadStatus::kNotThisKind,
                   "the header differs from this kind's at " +
                       At(static_cast<std::uint64_t>(differ - bytes.begin())));
  }
  if (size == 0) return Damaged("the file is empty");
  if (size < header.size()) return Damaged("the file ends inside the header, at " + At(size));

  const std::string_view trailer = layout.trailer;
  if (size < header.size() + trailer.size())
    return Damaged("the file ends before the bytes that close a package");
  if (!trailer.empty()) {
    if (!ReadAt(file.get(), size - trailer.size(), trailer.size(), bytes)) return readError();
    if (bytes != trailer) return Damaged("the file does not end in the bytes that close a package");
  }
  const std::uint64_t recordsEnd = size - trailer.size();
  if (layout.utf16 && (recordsEnd - header.size()) % 2 != 0)
    return Damaged("the records are not whole UTF-16 (an odd number of bytes)");

  RecordReader reader(layout, header.size(), body, offerIds);
  if (::fseeko(file.get(), static_cast<off_t>(header.size()), SEEK_SET) != 0) return readError();
  for (std::uint64_t offset = header.size(); offset < recordsEnd;) {
    bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(recordsEnd - offset, kBlockSize)));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return readError();
    if (!reader.Take(bytes, offset)) return reader.result();
    offset += bytes.size();
  }
  if (!reader.Finish()) return reader.result();
  return {};
}

}  // namespace

Text FieldValue(std::string_view field) {
  if (!field.starts_with('"')) return Text(field);
  // Copied in runs between the doubled quotes: a description is hundreds of kilobytes.
  const std::string_view inside = field.substr(1, field.size() >= 2 ? field.size() - 2 : 0);
  Text value;
  value.reserve(inside.size());
  for (std::size_t from = 0; from < inside.size();) {
    const std::size_t quote = inside.find('"', from);
    if (quote == std::string_view::npos) {
      value.append(inside.substr(from));
      break;
    }
    value.append(inside.substr(from, quote + 1 - from));
    from = quote + 2;
  }
  return value;
}

bool SplitRecordFields(std::string_view record, char separator,
                       std::vector<std::string_view>& fields) {
  return SplitFields(record, separator, fields).empty();
}

PackageReadResult ReadPackageRecords(const std::filesystem::path& path, const PackageLayout& layout,
                                     PackageBody& body, std::vector<text::Text>& offerIds) {
  body.Clear();
  offerIds.clear();
  PackageReadResult result = ReadInto(path, layout, body, offerIds);
  if (!result) {
    body.Clear();
    offerIds.clear();
  }
  return result;
}

}  // namespace marrowfin::package
