// The loader's UTF-8 to GBK conversion: the system's converter's results, from a table.
//
// An answer is mostly ASCII with a Chinese character every few dozen bytes; handing each such
// stretch to the converter cost a fifth of a load. Here every character of the Basic
// Multilingual Plane is looked up in a table that the converter itself filled once per process
// (one call over all those characters), so the results are the converter's by construction.
// Whatever the table does not cover (characters beyond the plane, malformed sequences) still goes
// to the converter, a run of non-ASCII bytes at a time: ASCII ends every sequence before it, so
// converting such a run on its own gives what it gives in place.
#include <cstring>
#include <string>
#include <vector>

#include "api/xml_document_internal.h"
#include "text/gbk.h"

namespace marrowfin::api::xml_internal {
namespace {

constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

// The GBK bytes of each character from U+0080 to U+FFFF: 0 for none (the converter drops the
// characters that are meant to be invisible, such as U+200B, when it cannot map them), a value
// below 0x100 for one byte, else lead byte and trail byte. Empty when the converter's answer
// could not be read this way; the loader then converts everything through the converter.
std::vector<std::uint16_t> BuildTable() {
  // Each character followed by a line feed, which no GBK character contains (trail bytes are
  // 0x40 or more), so the answer splits back into the characters.
  std::string utf8;
  utf8.reserve(4 * 0x10000);
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= kFirstSurrogate && c <= kLastSurrogate) continue;
    AppendUtf8(utf8, c);
    utf8.push_back('\n');
  }
  const std::string gbk = text::Utf8ToGbk(utf8);

  std::vector<std::uint16_t> table(0x10000, 0);
  std::size_t at = 0;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= kFirstSurrogate && c <= kLastSurrogate) continue;
    const std::size_t end = gbk.find('\n', at);
    if (end == std::string::npos || end - at > 2) return {};
    const auto first = static_cast<unsigned char>(gbk[at]);
    if (end == at) {
      table[c] = 0;
    } else if (end - at == 1) {
      if (first < 0x80 && first != '?') return {};  // only the substitute may be ASCII
      table[c] = first;
    } else {
      if (first < 0x81) return {};  // two bytes always start with a lead byte
      table[c] = static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(gbk[at + 1]));
    }
    at = end + 1;
  }
  if (at != gbk.size()) return {};
  return table;
}

const std::vector<std::uint16_t>& Table() {
  static const std::vector<std::uint16_t> table = BuildTable();
  return table;
}

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character of a well-formed two- or three-byte sequence at p (n bytes available) and its
// length; length 0 for anything else.
inline char32_t DecodeBmp(const unsigned char* p, std::size_t n, std::size_t& length) {
  length = 0;
  const unsigned char lead = p[0];
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (n < 2 || !IsContinuation(p[1])) return 0;
    length = 2;
    return static_cast<char32_t>((lead & 0x1F) << 6 | (p[1] & 0x3F));
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (n < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return 0;
    // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
    if (lead == 0xE0 && p[1] < 0xA0) return 0;
    if (lead == 0xED && p[1] >= 0xA0) return 0;
    length = 3;
    return static_cast<char32_t>((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
  }
  return 0;
}

}  // namespace

bool HasUtf8ToGbkTable() { return !Table().empty(); }

void Utf8ToGbkForLoading(std::string_view utf8, std::string& out, std::string& scratch) {
  const std::vector<std::uint16_t>& table = Table();
  if (table.empty()) {
    text::Utf8ToGbk(utf8, out);
    return;
  }
  out.clear();
  out.reserve(utf8.size());  // no UTF-8 sequence becomes more GBK bytes than it has
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII stays as it is: the run up to the next other byte, found eight bytes at a time.
    std::size_t runEnd = i;
    while (runEnd + 8 <= n) {
      const std::uint64_t high = LoadWord(utf8.data() + runEnd) & kHighBits;
      if (high != 0) {
        runEnd += FirstFlagged(high);
        break;
      }
      runEnd += 8;
    }
    if (runEnd + 8 > n) {
      while (runEnd < n && in[runEnd] < 0x80) ++runEnd;
    }
    out.append(utf8.data() + i, runEnd - i);
    i = runEnd;
    // Then the characters up to the next ASCII byte.
    while (i < n && in[i] >= 0x80) {
      std::size_t length = 0;
      const char32_t c = DecodeBmp(in + i, n - i, length);
      if (length != 0) {
        const std::uint16_t code = table[c];
        if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
        if (code != 0) out.push_back(static_cast<char>(code & 0xFF));
        i += length;
        continue;
      }
      // Beyond the table: the rest of the run goes to the converter.
      std::size_t otherEnd = i + 1;
      while (otherEnd < n && in[otherEnd] >= 0x80) ++otherEnd;
      text::Utf8ToGbk(utf8.substr(i, otherEnd - i), scratch);
      out += scratch;
      i = otherEnd;
    }
  }
}

}  // namespace marrowfin::api::xml_internal
