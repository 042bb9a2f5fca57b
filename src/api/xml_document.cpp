#include "api/xml_document.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <limits>

#include "text/gbk.h"

namespace marrowfin::api {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr int kMarkerLetters = 5;
constexpr int kMarkerDraws = 100;

enum : unsigned char {
  kWhitespace = 1,    // space, tab, CR, LF: what blank pieces and texts are made of
  kEndTagFiller = 2,  // whitespace, "/" and ">": what an end tag's name leaves out
};

constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (unsigned char c : {' ', '\t', '\r', '\n'}) classes[c] = kWhitespace | kEndTagFiller;
  classes['/'] = classes['>'] = kEndTagFiller;
  return classes;
}();

inline bool Is(char c, unsigned char klass) {
  return (kClasses[static_cast<unsigned char>(c)] & klass) != 0;
}

inline bool IsWhitespace(char c) { return Is(c, kWhitespace); }

// Position of the first byte at or after i that is not of the class (spaces skipped by words:
// indentation is most of it).
inline std::size_t SkipClass(std::string_view s, std::size_t i, unsigned char klass) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
  while (i < s.size()) {
    std::uint64_t word;
    if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), word == kSpaces)) {
      i += 8;
    } else if (Is(s[i], klass)) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

bool IsAllWhitespace(std::string_view s) { return SkipClass(s, 0, kWhitespace) == s.size(); }

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Position of the first occurrence of needle (ASCII letters folded), or npos.
std::size_t FindIgnoreCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty() || haystack.size() < needle.size()) return std::string_view::npos;
  const char first = LowerAscii(needle[0]);
  const std::size_t last = haystack.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (LowerAscii(haystack[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && LowerAscii(haystack[i + k]) == LowerAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Index of the lowest byte flagged in a non-zero mask of high bits.
inline std::size_t FirstFlagged(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
  }
}

// Position of the first byte of 0x80 or more at or after from; the data's size when none.
std::size_t FirstNonAscii(std::string_view data, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= data.size(); i += 8) {
    const std::uint64_t high = Load8(data.data() + i) & kHighBits;
    if (high != 0) return i + FirstFlagged(high);
  }
  while (i < data.size() && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

// Position of the first byte below 0x80 at or after from; the data's size when none.
std::size_t FirstAscii(std::string_view data, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= data.size(); i += 8) {
    const std::uint64_t low = ~Load8(data.data() + i) & kHighBits;
    if (low != 0) return i + FirstFlagged(low);
  }
  while (i < data.size() && static_cast<unsigned char>(data[i]) >= 0x80) ++i;
  return i;
}

// Position of the first occurrence of byte at or after from; the data's size when none. Words
// for the first bytes (most pieces are short), then the library's vectorised search.
inline std::size_t FindByte(std::string_view data, std::size_t from, char byte) {
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
  std::size_t i = from;
  const std::size_t wordsEnd = std::min(data.size(), from + 64);
  for (; i + 8 <= wordsEnd; i += 8) {
    const std::uint64_t x = Load8(data.data() + i) ^ pattern;
    const std::uint64_t zero = (x - kOnes) & ~x & kHighBits;
    if (zero != 0) return i + FirstFlagged(zero);
  }
  if (i >= data.size()) return data.size();
  const void* hit = std::memchr(data.data() + i, byte, data.size() - i);
  return hit == nullptr ? data.size()
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
}

// Position of the next "/" of a path at or after from, or the path's size: paths are short, so
// words and a tail loop without a library call.
inline std::size_t FindSlash(std::string_view path, std::size_t from) {
  constexpr std::uint64_t kSlashes = kOnes * '/';
  for (; from + 8 <= path.size(); from += 8) {
    const std::uint64_t x = Load8(path.data() + from) ^ kSlashes;
    const std::uint64_t zero = (x - kOnes) & ~x & kHighBits;
    if (zero != 0) return from + FirstFlagged(zero);
  }
  while (from < path.size() && path[from] != '/') ++from;
  return from;
}

// UTF-8 to GBK. ASCII is the same in both and ends any malformed sequence before it, so only the
// stretches between long ASCII runs go through the converter; on a mostly ASCII answer that
// saves most of the conversion.
void ConvertUtf8ToGbk(std::string_view data, std::string& out, std::string& converted) {
  // A converter call costs about as much as converting some 50 bytes.
  constexpr std::size_t kAsciiRun = 64;
  out.clear();
  out.reserve(data.size());
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t stretchStart = FirstNonAscii(data, i);
    out.append(data, i, stretchStart - i);
    if (stretchStart == data.size()) break;
    std::size_t stretchEnd = stretchStart;
    for (;;) {
      const std::size_t ascii = FirstAscii(data, stretchEnd);
      const std::size_t runEnd = FirstNonAscii(data, ascii);
      if (runEnd - ascii >= kAsciiRun || runEnd == data.size()) {
        stretchEnd = ascii;
        break;
      }
      stretchEnd = runEnd;
    }
    text::Utf8ToGbk(data.substr(stretchStart, stretchEnd - stretchStart), converted);
    out += converted;
    i = stretchEnd;
  }
}

// The declared encoding as the loader compares it: the text between "encoding" and the next
// "?>", without "=" and double quotes, trimmed and lower-cased; empty without a declaration.
std::string DeclaredEncoding(std::string_view data) {
  const std::size_t word = FindIgnoreCase(data, "encoding");
  if (word == std::string_view::npos) return {};
  const std::size_t start = word + 8;
  const std::size_t end = data.find("?>", start);
  if (end == std::string_view::npos) return {};
  std::string value;
  for (char c : data.substr(start, end - start)) {
    if (c != '=' && c != '"') value.push_back(LowerAscii(c));
  }
  // Spaces are the ASCII space and the full-width space (A1 A1).
  std::size_t b = 0;
  std::size_t e = value.size();
  for (;;) {
    if (b < e && value[b] == ' ') {
      ++b;
    } else if (e - b >= 2 && value[b] == '\xA1' && value[b + 1] == '\xA1') {
      b += 2;
    } else {
      break;
    }
  }
  for (;;) {
    if (e > b && value[e - 1] == ' ') {
      --e;
    } else if (e - b >= 2 && value[e - 1] == '\xA1' && value[e - 2] == '\xA1') {
      e -= 2;
    } else {
      break;
    }
  }
  return value.substr(b, e - b);
}

// One of the eight whitespace-around-"=" replacements, "x=" -> "=" repeated until "x=" no longer
// occurs: that removes every run of x directly before an "=".
void RemoveBeforeEquals(std::string& s, char x) {
  std::size_t out = 0;
  for (char c : s) {
    if (c == '=') {
      while (out > 0 && s[out - 1] == x) --out;
    }
    s[out++] = c;
  }
  s.resize(out);
}

// "=x" -> "=" repeated: every run of x directly after an "=" goes.
void RemoveAfterEquals(std::string& s, char x) {
  std::size_t out = 0;
  bool afterEquals = false;
  for (char c : s) {
    if (afterEquals && c == x) continue;
    afterEquals = c == '=';
    s[out++] = c;
  }
  s.resize(out);
}

bool HasWhitespaceNextToEquals(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=') continue;
    if (i > 0 && IsWhitespace(s[i - 1])) return true;
    if (i + 1 < s.size() && IsWhitespace(s[i + 1])) return true;
  }
  return false;
}

// Digits only, at least one; false when not a number or beyond int64 (callers range-check).
bool ParseDigits(std::string_view s, std::int64_t& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
      value = std::numeric_limits<std::int64_t>::max();  // far beyond any node or position
    } else {
      value = value * 10 + (c - '0');
    }
  }
  return true;
}

// An optional sign followed by digits ("@-1" and "@0" are positions, only out of range).
bool ParseSignedNumber(std::string_view s, std::int64_t& value) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!ParseDigits(s, value)) return false;
  if (negative) value = -value;
  return true;
}

// A name's length (up to 255) and its first seven bytes in one word: equal words and a length
// below 8 mean equal names.
inline std::uint64_t NameKey(std::string_view name) {
  std::uint64_t bytes = 0;
  if (std::endian::native == std::endian::little && name.size() >= 8) {
    bytes = Load8(name.data()) & 0x00FFFFFFFFFFFFFFull;
  } else if (std::endian::native == std::endian::little && name.size() >= 4) {
    // Two overlapping four-byte loads cover the 4 to 7 bytes.
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, name.data(), 4);
    std::memcpy(&high, name.data() + name.size() - 4, 4);
    bytes = low | static_cast<std::uint64_t>(high) << (8 * (name.size() - 4));
  } else {
    for (std::size_t i = 0; i < 7 && i < name.size(); ++i) {
      bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
  }
  return bytes | std::min<std::uint64_t>(name.size(), 255) << 56;
}

// Name comparison for path segments, which runs for every child passed on the way: names are
// short, so it is done inline rather than through a library call.
inline bool SameName(const std::string& name, std::string_view segment) {
  const std::size_t n = segment.size();
  if (name.size() != n) return false;
  const char* a = name.data();
  const char* b = segment.data();
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return Load8(a) == Load8(b) && Load8(a + n - 8) == Load8(b + n - 8);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline bool IsDroppedFromEndTag(char c) { return Is(c, kEndTagFiller); }

// Whether the end tag's piece, without whitespace, "/" and ">", is the open element's name.
bool EndTagMatches(std::string_view piece, std::string_view open) {
  // The usual "/name>" followed by line breaks and indentation first (this shortcut holds only
  // for names without those bytes: a start tag's name may contain them).
  if (piece.size() > open.size() + 1 && piece.compare(1, open.size(), open) == 0 &&
      piece[open.size() + 1] == '>' &&
      std::none_of(open.begin(), open.end(), IsDroppedFromEndTag)) {
    if (SkipClass(piece, open.size() + 2, kEndTagFiller) == piece.size()) return true;
  }
  std::size_t matched = 0;
  for (char c : piece) {
    if (IsDroppedFromEndTag(c)) continue;
    if (matched == open.size() || open[matched] != c) return false;
    ++matched;
  }
  return matched == open.size();
}

std::size_t LastGreaterThan(std::string_view piece) {
  const void* last = memrchr(piece.data(), '>', piece.size());
  return last == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(last) - piece.data());
}

// Position of needle at or after from, or npos. The search runs on the needle's byte at anchor,
// one that answers seldom hold ("!" of "<![CDATA[", "]" of "]]>"), so that it is one memchr pass
// over the data and not a stop at every "<".
std::size_t FindBytes(std::string_view data, std::string_view needle, std::size_t anchor,
                      std::size_t from) {
  std::size_t at = from + anchor;
  while (at < data.size()) {
    const void* hit = std::memchr(data.data() + at, needle[anchor], data.size() - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
    const std::size_t start = at - anchor;
    if (data.compare(start, needle.size(), needle) == 0) return start;
    ++at;
  }
  return std::string_view::npos;
}

// The position of the next occurrence of one byte at or after a position (the data's size when
// there is none); positions asked for never decrease, so each byte is looked at once.
class NextByte {
 public:
  NextByte(std::string_view data, char byte) : m_data(data), m_byte(byte) {}
  std::size_t From(std::size_t position) {
    if (!m_valid || m_found < position) {
      m_valid = true;
      m_found = FindByte(m_data, position, m_byte);
    }
    return m_found;
  }

 private:
  std::string_view m_data;
  char m_byte;
  bool m_valid = false;
  std::size_t m_found = 0;
};

void AppendDecimal(std::string& out, std::size_t n) {
  char digits[24];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len > 0) out.push_back(digits[--len]);
}

}  // namespace

XmlDocument::XmlDocument() {
  std::uint32_t seed = 0;
  try {
    std::random_device device;
    seed = device();
  } catch (...) {
    seed = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
  }
  m_random.seed(seed);
}

// ---- loading -----------------------------------------------------------------------------------

bool XmlDocument::LoadFromBytes(std::span<const unsigned char> data, bool convertEncoding,
                                bool quoteAware) {
  return Load(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
              convertEncoding, quoteAware);
}

bool XmlDocument::LoadFromBytes(std::string_view data, bool convertEncoding, bool quoteAware) {
  return Load(data, convertEncoding, quoteAware);
}

void XmlDocument::DrawMarker(std::string_view data) {
  // Every "@" + five capitals of the data, as base-26 codes; the draws are checked against them
  // so that the data is scanned once however many draws it takes.
  std::vector<std::uint32_t>& present = m_scratch.markersInData;
  present.clear();
  const char* const begin = data.data();
  const char* const end = begin + data.size();
  for (const char* p = begin; p < end;) {
    const void* hit = std::memchr(p, '@', static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    p = static_cast<const char*>(hit) + 1;
    if (end - p < kMarkerLetters) break;
    std::uint32_t code = 0;
    int k = 0;
    for (; k < kMarkerLetters && p[k] >= 'A' && p[k] <= 'Z'; ++k) code = code * 26 + (p[k] - 'A');
    if (k == kMarkerLetters) present.push_back(code);
  }

  std::uniform_int_distribution<int> letter(0, 25);
  m_cdataMarker.assign(1 + kMarkerLetters, '@');
  for (int draw = 0; draw < kMarkerDraws; ++draw) {
    std::uint32_t code = 0;
    for (int k = 0; k < kMarkerLetters; ++k) {
      const int l = letter(m_random);
      m_cdataMarker[1 + k] = static_cast<char>('A' + l);
      code = code * 26 + static_cast<std::uint32_t>(l);
    }
    if (std::find(present.begin(), present.end(), code) == present.end()) return;
  }
  // No free marker: the last draw stays. The placeholders are told apart by their recorded
  // positions, not by searching for the marker, so text that happens to hold it is left alone.
}

// Replaces each CDATA section by marker + "," + n + "." and keeps its content as item n; returns
// the data to cut into pieces.
std::string_view XmlDocument::SubstituteCdata(std::string_view data) {
  std::vector<std::size_t>& starts = m_scratch.placeholderStarts;
  starts.clear();
  std::size_t open = FindBytes(data, kCdataOpen, 1, 0);
  if (open == std::string_view::npos) return data;

  DrawMarker(data);
  std::string& out = m_scratch.substituted;
  out.clear();
  out.reserve(data.size());
  std::size_t copied = 0;
  while (open != std::string_view::npos) {
    out.append(data, copied, open - copied);
    const std::size_t contentStart = open + kCdataOpen.size();
    const std::size_t close = FindBytes(data, kCdataClose, 0, open + 1);
    // An unterminated section runs to the end of the data: its content still cannot cut pieces.
    const std::size_t contentEnd = close == std::string_view::npos ? data.size() : close;
    m_cdataItems.emplace_back(data.substr(contentStart, contentEnd - contentStart));
    starts.push_back(out.size());
    out += m_cdataMarker;
    out.push_back(',');
    AppendDecimal(out, m_cdataItems.size());
    out.push_back('.');
    copied = close == std::string_view::npos ? data.size() : close + kCdataClose.size();
    open = FindBytes(data, kCdataOpen, 1, copied);
  }
  out.append(data, copied, std::string_view::npos);
  return out;
}

bool XmlDocument::ParseTag(std::string_view tagText, OpenElement& element) {
  element.attributes.clear();
  element.nameStored = false;

  bool hasSpace = false;
  bool hasEquals = false;
  for (char c : tagText) {
    hasSpace |= c == ' ';
    hasEquals |= c == '=';
  }
  if (hasEquals && HasWhitespaceNextToEquals(tagText)) {
    std::string& tag = m_scratch.tag;
    tag.assign(tagText);
    // The order matters: a pattern that a later replacement creates is not revisited.
    for (char x : {' ', '\t', '\r', '\n'}) RemoveBeforeEquals(tag, x);
    for (char x : {' ', '\t', '\r', '\n'}) RemoveAfterEquals(tag, x);
    tagText = tag;
    // The next tag reuses the buffer.
    element.nameStored = true;
  }
  // A "/" at the very end is a token of its own, and such a token is ignored.
  if (!tagText.empty() && tagText.back() == '/') tagText.remove_suffix(1);

  if (!hasSpace) {  // the usual bare name
    element.SetName(tagText);
    return true;
  }
  bool first = true;
  bool inQuote = false;
  std::size_t tokenStart = 0;
  for (std::size_t i = 0; i <= tagText.size(); ++i) {
    if (i < tagText.size()) {
      const char c = tagText[i];
      if (c == '"') inQuote = !inQuote;
      if (c != ' ' || inQuote) continue;
    }
    const std::string_view token = tagText.substr(tokenStart, i - tokenStart);
    tokenStart = i + 1;
    if (first) {
      element.SetName(token);
      first = false;
      continue;
    }
    if (token == "/" || IsAllWhitespace(token)) continue;
    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) return false;
    auto& attribute = element.attributes.emplace_back();
    attribute.first.assign(token.substr(0, equals));
    for (char c : token.substr(equals + 1)) {
      if (c != '"') attribute.second.push_back(c);
    }
  }
  return true;
}

void XmlDocument::EndElement(std::size_t depth, std::string_view data) {
  OpenElement& element = m_scratch.stack[depth - 1];
  XmlNode& node = NewNode();
  if (depth >= 2) m_scratch.stack[depth - 2].children.push_back(node.number);
  SetName(node, element.Name());
  const std::string_view text = element.cdataItem < m_cdataItems.size()
                                    ? std::string_view(m_cdataItems[element.cdataItem])
                                    : data.substr(element.textStart, element.textLength);
  node.text.clear();
  if (!IsAllWhitespace(text)) node.text.append(text.data(), text.size());
  // Swapping hands the node's old buffers to the open element for its next use.
  node.attributes.swap(element.attributes);
  node.children.swap(element.children);
  for (std::int32_t child : node.children) {
    m_tree.nodes[static_cast<std::size_t>(child) - 1].parent = node.number;
  }
}

bool XmlDocument::Load(std::string_view data, bool convertEncoding, bool quoteAware) {
  Clear();
  const auto fail = [this] {
    Clear();
    return false;
  };

  const std::string encoding = DeclaredEncoding(data);
  if (encoding != "gb2312" && (encoding == "utf-8" || convertEncoding) &&
      FirstNonAscii(data, 0) != data.size()) {
    ConvertUtf8ToGbk(data, m_scratch.converted, m_scratch.convertedStretch);
    data = m_scratch.converted;
  }
  data = SubstituteCdata(data);
  const std::vector<std::size_t>& placeholders = m_scratch.placeholderStarts;
  std::size_t nextPlaceholder = 0;

  std::vector<OpenElement>& stack = m_scratch.stack;
  std::size_t depth = 0;  // open elements above the document pseudo element
  const std::size_t size = data.size();
  // Cutting: a piece runs to the next "<" that cuts; with quoteAware, a double quote anywhere in
  // the data (text included) switches cutting off until the next one. The next "<" and the next
  // quote are looked up with memchr and kept until passed, so the data is scanned once.
  NextByte nextLt(data, '<');
  NextByte nextQuote(data, '"');
  bool inQuote = false;
  std::size_t pieceStart = 0;
  while (pieceStart <= size) {
    std::size_t pieceEnd = pieceStart;
    for (;;) {
      const std::size_t lt = nextLt.From(pieceEnd);
      if (!quoteAware) {
        pieceEnd = lt;
        break;
      }
      const std::size_t quote = nextQuote.From(pieceEnd);
      if (!inQuote && lt < quote) {
        pieceEnd = lt;
        break;
      }
      if (quote == size) {
        pieceEnd = inQuote ? size : lt;
        break;
      }
      inQuote = !inQuote;
      pieceEnd = quote + 1;
    }
    const std::string_view piece = data.substr(pieceStart, pieceEnd - pieceStart);
    const std::size_t textOffset = pieceStart;
    pieceStart = pieceEnd + 1;

    if (piece.empty() || piece[0] == '?' || piece[0] == '!' || IsAllWhitespace(piece)) continue;
    const std::size_t g = LastGreaterThan(piece);
    if (g == std::string_view::npos) return fail();

    if (piece[0] == '/') {
      if (piece[g - 1] == '/') return fail();
      if (depth == 0) return fail();
      // The name is the whole piece without whitespace, "/" and ">", so whatever follows the
      // end tag up to the next "<" must be whitespace.
      if (!EndTagMatches(piece, stack[depth - 1].Name())) return fail();
      EndElement(depth, data);
      --depth;
      continue;
    }

    if (depth == stack.size()) stack.emplace_back();
    OpenElement& element = stack[depth];
    if (!ParseTag(piece.substr(0, g), element)) return fail();

    if (g > 0 && piece[g - 1] == '/') {
      // Self-closing: ends at once; its parent number is filled in when the parent ends.
      XmlNode& node = NewNode();
      if (depth >= 1) stack[depth - 1].children.push_back(node.number);
      SetName(node, element.Name());
      node.attributes.swap(element.attributes);
      node.text.clear();
      node.children.clear();
      continue;
    }

    element.children.clear();
    const std::size_t textStart = textOffset + g + 1;
    while (nextPlaceholder < placeholders.size() && placeholders[nextPlaceholder] < textStart) {
      ++nextPlaceholder;
    }
    // A CDATA section stands for the element's whole text.
    const bool cdata =
        nextPlaceholder < placeholders.size() && placeholders[nextPlaceholder] < pieceEnd;
    element.cdataItem = cdata ? nextPlaceholder : std::string_view::npos;
    element.textStart = textStart;
    element.textLength = pieceEnd - textStart;
    ++depth;
  }

  // Elements left open are dropped; the root is the last element that ended.
  m_tree.root = static_cast<std::int32_t>(m_nodeCount);
  m_freed.assign(m_nodeCount, 0);
  return true;
}

void XmlDocument::Clear() {
  // The node objects stay for the next load to fill (their buffers are reused).
  m_nodeCount = 0;
  m_tree.freeList.clear();
  m_tree.root = 0;
  m_freed.clear();
  m_cdataItems.clear();
  m_cdataMarker.clear();
}

// ---- paths -------------------------------------------------------------------------------------

XmlNode& XmlDocument::NewNode() {
  if (m_nodeCount == m_tree.nodes.size()) {
    m_tree.nodes.emplace_back();
    m_nameKeys.resize(m_tree.nodes.size());
  }
  XmlNode& node = m_tree.nodes[m_nodeCount++];
  node.number = static_cast<std::int32_t>(m_nodeCount);
  node.parent = 0;
  return node;
}

void XmlDocument::SetName(XmlNode& node, std::string_view name) {
  node.name.clear();
  node.name.append(name.data(), name.size());
  m_nameKeys[static_cast<std::size_t>(&node - m_tree.nodes.data())] = NameKey(name);
}

XmlTree XmlDocument::CloneTree() const {
  XmlTree tree;
  tree.nodes.assign(m_tree.nodes.begin(),
                    m_tree.nodes.begin() + static_cast<std::ptrdiff_t>(m_nodeCount));
  tree.freeList = m_tree.freeList;
  tree.root = m_tree.root;
  return tree;
}

bool XmlDocument::IsLive(std::int64_t number) const {
  return number >= 1 && number <= static_cast<std::int64_t>(m_nodeCount) &&
         !m_freed[static_cast<std::size_t>(number) - 1];
}

inline std::int32_t XmlDocument::FirstChildNamed(const XmlNode& parent,
                                                 std::string_view name) const {
  // The keys are checked first: they sit together, where the nodes lie far apart.
  const std::uint64_t key = NameKey(name);
  const bool keyIsName = name.size() < 8;
  const std::uint64_t* keys = m_nameKeys.data();
  for (const std::int32_t child : parent.children) {
    const auto index = static_cast<std::size_t>(child) - 1;
    if (keys[index] == key && (keyIsName || SameName(m_tree.nodes[index].name, name))) {
      return child;
    }
  }
  return 0;
}

std::int32_t XmlDocument::Resolve(XmlPath path) const {
  if (m_tree.root == 0 || path.empty()) return 0;
  const std::vector<XmlNode>& nodes = m_tree.nodes;
  std::int32_t current = 0;
  bool first = true;
  std::size_t segmentStart = 0;
  for (;;) {
    const std::size_t slash = FindSlash(path, segmentStart);
    const std::string_view segment(path.data() + segmentStart, slash - segmentStart);
    if (segment.empty()) return 0;

    bool byName = true;
    if (segment[0] == '@') {
      std::int64_t n = 0;
      if (segment.size() >= 2 && segment[1] == '#') {
        if (!ParseDigits(segment.substr(2), n)) return 0;
        if (n == 0) {
          current = m_tree.root;
        } else if (IsLive(n)) {
          current = static_cast<std::int32_t>(n);
        } else {
          return 0;
        }
        byName = false;
      } else if (ParseSignedNumber(segment.substr(1), n)) {
        if (first) {
          if (n != 1) return 0;
          current = m_tree.root;
        } else {
          const std::vector<std::int32_t>& children =
              nodes[static_cast<std::size_t>(current) - 1].children;
          if (n < 1 || n > static_cast<std::int64_t>(children.size())) return 0;
          current = children[static_cast<std::size_t>(n) - 1];
        }
        byName = false;
      } else if (segment.size() == 1) {
        return 0;
      }
    }
    if (byName) {
      if (first) {
        if (!SameName(nodes[static_cast<std::size_t>(m_tree.root) - 1].name, segment)) return 0;
        current = m_tree.root;
      } else {
        current = FirstChildNamed(nodes[static_cast<std::size_t>(current) - 1], segment);
        if (current == 0) return 0;
      }
    }
    first = false;
    if (slash == path.size()) return current;
    segmentStart = slash + 1;
  }
}

const XmlNode* XmlDocument::Find(XmlPath path) const {
  const std::int32_t number = Resolve(path);
  return number == 0 ? nullptr : &m_tree.nodes[static_cast<std::size_t>(number) - 1];
}

XmlNode* XmlDocument::Find(XmlPath path) {
  const std::int32_t number = Resolve(path);
  return number == 0 ? nullptr : &m_tree.nodes[static_cast<std::size_t>(number) - 1];
}

// ---- queries -----------------------------------------------------------------------------------

text::Text XmlDocument::GetNodeText(XmlPath path) const {
  const XmlNode* node = Find(path);
  return node == nullptr ? text::Text() : node->text;
}

int XmlDocument::CountChildren(XmlPath path, int* found) const {
  const XmlNode* node = Find(path);
  if (found != nullptr) *found = node != nullptr ? 1 : 0;
  return node == nullptr ? 0 : static_cast<int>(node->children.size());
}

int XmlDocument::GetChildCount(XmlPath path, int& count) const {
  int found = 0;
  count = CountChildren(path, &found);
  return found;
}

int XmlDocument::GetChildNames(XmlPath path, std::vector<text::Text>& names) const {
  names.clear();
  const XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  names.reserve(node->children.size());
  for (std::int32_t child : node->children) {
    names.push_back(m_tree.nodes[static_cast<std::size_t>(child) - 1].name);
  }
  return 1;
}

int XmlDocument::GetAttributeNames(XmlPath path, std::vector<text::Text>& names) const {
  names.clear();
  const XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  for (const auto& attribute : node->attributes) names.push_back(attribute.first);
  return 1;
}

int XmlDocument::GetAttribute(XmlPath path, std::string_view attrName, text::Text& value) const {
  value.clear();
  const XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  for (const auto& attribute : node->attributes) {
    if (attribute.first == attrName) {
      value = attribute.second;
      return 1;
    }
  }
  return 0;
}

int XmlDocument::CountAttributes(XmlPath path, int* found) const {
  const XmlNode* node = Find(path);
  if (found != nullptr) *found = node != nullptr ? 1 : 0;
  return node == nullptr ? 0 : static_cast<int>(node->attributes.size());
}

bool XmlDocument::GetRootName(text::Text& name) const {
  bool ok = false;
  name = GetRootNameEx(&ok);
  return ok;
}

text::Text XmlDocument::GetRootNameEx(bool* ok) const {
  if (ok != nullptr) *ok = m_tree.root != 0;
  if (m_tree.root == 0) return {};
  return m_tree.nodes[static_cast<std::size_t>(m_tree.root) - 1].name;
}

// ---- editing -----------------------------------------------------------------------------------

int XmlDocument::RemoveNode(XmlPath path) {
  const std::int32_t number = Resolve(path);
  if (number == 0) return 0;
  if (number == m_tree.root) return 1;
  std::vector<XmlNode>& nodes = m_tree.nodes;
  const std::int32_t parent = nodes[static_cast<std::size_t>(number) - 1].parent;
  if (IsLive(parent)) {
    std::vector<std::int32_t>& siblings = nodes[static_cast<std::size_t>(parent) - 1].children;
    const auto it = std::find(siblings.begin(), siblings.end(), number);
    if (it != siblings.end()) siblings.erase(it);
  }
  // Each node before its children, children in order.
  std::vector<std::int32_t>& pending = m_scratch.pending;
  pending.assign(1, number);
  while (!pending.empty()) {
    const std::int32_t n = pending.back();
    pending.pop_back();
    if (!IsLive(n)) continue;
    m_tree.freeList.push_back(n);
    m_freed[static_cast<std::size_t>(n) - 1] = 1;
    const std::vector<std::int32_t>& children = nodes[static_cast<std::size_t>(n) - 1].children;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return 1;
}

bool XmlDocument::CreateDocument(std::string_view rootName) {
  std::size_t first = 0;
  while (first < rootName.size() && IsWhitespace(rootName[first])) ++first;
  if (first == rootName.size() || rootName[first] == '@' || rootName[first] == '<') return false;
  Clear();
  XmlNode& root = NewNode();
  SetName(root, rootName);
  root.text.clear();
  root.attributes.clear();
  root.children.clear();
  m_tree.root = root.number;
  m_freed.assign(1, 0);
  return true;
}

int XmlDocument::AppendChild(XmlPath path, std::string_view name, std::string_view text) {
  const std::int32_t parent = Resolve(path);
  if (parent == 0) return 0;
  std::int32_t number = 0;
  if (!m_tree.freeList.empty()) {
    number = m_tree.freeList.front();
    m_tree.freeList.erase(m_tree.freeList.begin());
    m_freed[static_cast<std::size_t>(number) - 1] = 0;
  } else {
    number = NewNode().number;
    m_freed.push_back(0);
  }
  XmlNode& node = m_tree.nodes[static_cast<std::size_t>(number) - 1];
  SetName(node, name);
  node.text.assign(text);
  node.attributes.clear();
  node.children.clear();
  node.parent = parent;
  node.number = number;
  m_tree.nodes[static_cast<std::size_t>(parent) - 1].children.push_back(number);
  return 1;
}

int XmlDocument::AppendAttribute(XmlPath path, std::string_view name, std::string_view value) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  node->attributes.emplace_back(text::Text(name), text::Text(value));
  return 1;
}

int XmlDocument::RemoveAttribute(XmlPath path, std::string_view attrName) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  auto& attributes = node->attributes;
  const auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const auto& a) { return a.first == attrName; });
  if (it == attributes.end()) return 0;
  attributes.erase(it);
  return 1;
}

int XmlDocument::SetNodeName(XmlPath path, std::string_view name) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  SetName(*node, name);
  return 1;
}

int XmlDocument::SetNodeText(XmlPath path, std::string_view text) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  node->text.assign(text);
  return 1;
}

int XmlDocument::RenameAttribute(XmlPath path, std::string_view attrName,
                                 std::string_view newName) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  for (auto& attribute : node->attributes) {
    if (attribute.first == attrName) {
      attribute.first.assign(newName);
      return 1;
    }
  }
  return 0;
}

int XmlDocument::SetAttribute(XmlPath path, std::string_view attrName, std::string_view value) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  for (auto& attribute : node->attributes) {
    if (attribute.first == attrName) {
      attribute.second.assign(value);
      return 1;
    }
  }
  return 0;
}

void XmlDocument::AssignTree(const XmlTree& tree) {
  m_tree = tree;
  m_nodeCount = m_tree.nodes.size();
  m_nameKeys.resize(m_nodeCount);
  for (std::size_t i = 0; i < m_nodeCount; ++i) m_nameKeys[i] = NameKey(m_tree.nodes[i].name);
  m_freed.assign(m_nodeCount, 0);
  for (std::int32_t n : m_tree.freeList) {
    if (n >= 1 && static_cast<std::size_t>(n) <= m_freed.size()) {
      m_freed[static_cast<std::size_t>(n) - 1] = 1;
    }
  }
}

// ---- writing -----------------------------------------------------------------------------------

text::Text XmlDocument::ToText() const {
  text::Text out;
  if (m_tree.root == 0) return out;
  const std::vector<XmlNode>& nodes = m_tree.nodes;
  if (nodes[static_cast<std::size_t>(m_tree.root) - 1].name.empty()) return out;
  out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

  // (node, next child to write); iterative so that deep documents cannot exhaust the stack.
  std::vector<std::pair<std::int32_t, std::size_t>> open{{m_tree.root, 0}};
  const auto writeStart = [&](const XmlNode& node) {
    out.push_back('<');
    out += node.name;
    for (const auto& [name, value] : node.attributes) {
      out.push_back(' ');
      out += name;
      out += "=\"";
      out += value;
      out.push_back('"');
    }
    out.push_back('>');
    if (node.text.find('<') != text::Text::npos) {
      out += kCdataOpen;
      out += node.text;
      out += kCdataClose;
    } else {
      out += node.text;
    }
  };
  writeStart(nodes[static_cast<std::size_t>(m_tree.root) - 1]);
  while (!open.empty()) {
    auto& [number, next] = open.back();
    const XmlNode& node = nodes[static_cast<std::size_t>(number) - 1];
    if (next < node.children.size()) {
      const std::int32_t child = node.children[next++];
      writeStart(nodes[static_cast<std::size_t>(child) - 1]);
      open.emplace_back(child, 0);
    } else {
      out += "</";
      out += node.name;
      out.push_back('>');
      open.pop_back();
    }
  }
  return out;
}

text::Bytes XmlDocument::ToBytes() const { return text::ToBytes(ToText()); }

bool XmlDocument::SaveToFile(std::string_view filePath) const {
  const text::Text content = ToText();
  std::ofstream file(text::GbkToPath(filePath), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  file.close();
  return !file.fail();
}

}  // namespace marrowfin::api
