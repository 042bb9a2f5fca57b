// Loading: encoding, CDATA placeholders, cutting into pieces at "<" and building the tree.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <string>

#include "api/xml_document.h"
#include "api/xml_document_internal.h"
#include "text/gbk.h"

namespace marrowfin::api {
namespace {

using xml_internal::BytesEqual;
using xml_internal::ExactBytesEqual;
using xml_internal::FirstFlagged;
using xml_internal::IsXmlWhitespace;
using xml_internal::kHighBits;
using xml_internal::LastFlagged;
using xml_internal::LoadWord;

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr int kMarkerLetters = 5;
constexpr int kMarkerDraws = 100;

// Byte classes, as bits of one table.
enum : unsigned char {
  kWhitespaceClass = 1,        // space, tab, CR, LF
  kDroppedFromEndTagClass = 2  // whitespace, "/" and ">": what an end tag's name leaves out
};

constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (char c : {' ', '\t', '\r', '\n'}) {
    classes[static_cast<unsigned char>(c)] = kWhitespaceClass | kDroppedFromEndTagClass;
  }
  classes['/'] = classes['>'] = kDroppedFromEndTagClass;
  return classes;
}();

inline bool InClass(char c, unsigned char byteClass) {
  return (kByteClasses[static_cast<unsigned char>(c)] & byteClass) != 0;
}

inline bool IsDroppedFromEndTag(char c) { return InClass(c, kDroppedFromEndTagClass); }

// The high bit of each byte of word that is of the class.
inline std::uint64_t BytesOfClass(std::uint64_t word, unsigned char byteClass) {
  std::uint64_t of = ExactBytesEqual(word, ' ') | ExactBytesEqual(word, '\t') |
                     ExactBytesEqual(word, '\r') | ExactBytesEqual(word, '\n');
  if ((byteClass & kDroppedFromEndTagClass) != 0) {
    of |= ExactBytesEqual(word, '/') | ExactBytesEqual(word, '>');
  }
  return of;
}

// SkipClass past its first byte: runs of whitespace (line breaks and indentation) go eight
// bytes at a time, the last word overlapping those before. Out of line, so that the check of the
// first byte, which ends most calls, stays small where it is inlined.
[[gnu::noinline]] std::size_t SkipClassRun(std::string_view s, std::size_t i,
                                           unsigned char byteClass) {
  for (; i + 8 <= s.size(); i += 8) {
    const std::uint64_t other = ~BytesOfClass(LoadWord(s.data() + i), byteClass) & kHighBits;
    if (other != 0) return i + FirstFlagged(other);
  }
  if (i == s.size()) return i;
  if (s.size() >= 8) {
    const std::size_t wordStart = s.size() - 8;
    std::uint64_t other = ~BytesOfClass(LoadWord(s.data() + wordStart), byteClass) & kHighBits;
    // The bytes before i are of the class already.
    const std::size_t skipped = i - wordStart;
    other &= std::endian::native == std::endian::little ? ~std::uint64_t{0} << (8 * skipped)
                                                        : ~std::uint64_t{0} >> (8 * skipped);
    return other == 0 ? s.size() : wordStart + FirstFlagged(other);
  }
  while (i < s.size() && InClass(s[i], byteClass)) ++i;
  return i;
}

// Position of the first byte at or after i that is not of the class.
inline std::size_t SkipClass(std::string_view s, std::size_t i, unsigned char byteClass) {
  if (i == s.size() || !InClass(s[i], byteClass)) return i;  // most texts and tags
  return SkipClassRun(s, i + 1, byteClass);
}

// Whether any byte of s is below 0x40, where every byte that a tag's parsing looks for lies
// (space, tab, CR, LF, "/", "=", ">"); names are mostly letters.
inline bool HasByteBelow0x40(std::string_view s) {
  constexpr std::uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t k0x40 = 0x4040404040404040ull;
  const auto below = [](std::uint64_t word) {
    return ~(((word & kLowSevenBits) + k0x40) | word) & kHighBits;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    if (below(LoadWord(s.data() + i)) != 0) return true;
  }
  if (i == s.size()) return false;
  if (s.size() >= 8) return below(LoadWord(s.data() + s.size() - 8)) != 0;
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) < 0x40) return true;
  }
  return false;
}

inline bool IsAllWhitespace(std::string_view s) {
  return SkipClass(s, 0, kWhitespaceClass) == s.size();
}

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

// Position of the first byte of 0x80 or more at or after from; the data's size when none.
std::size_t FirstNonAscii(std::string_view data, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= data.size(); i += 8) {
    const std::uint64_t high = LoadWord(data.data() + i) & kHighBits;
    if (high != 0) return i + FirstFlagged(high);
  }
  while (i < data.size() && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

// Position of the first byte below 0x80 at or after from; the data's size when none.
std::size_t FirstAscii(std::string_view data, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= data.size(); i += 8) {
    const std::uint64_t low = ~LoadWord(data.data() + i) & kHighBits;
    if (low != 0) return i + FirstFlagged(low);
  }
  while (i < data.size() && static_cast<unsigned char>(data[i]) >= 0x80) ++i;
  return i;
}

// Position of the first occurrence of byte at or after from; the data's size when none. Words
// for the first bytes (most pieces are short), then the library's vectorised search.
inline std::size_t FindByte(std::string_view data, std::size_t from, char byte) {
  std::size_t i = from;
  const std::size_t wordsEnd = std::min(data.size(), from + 64);
  for (; i + 8 <= wordsEnd; i += 8) {
    const std::uint64_t equal = BytesEqual(LoadWord(data.data() + i), byte);
    if (equal != 0) return i + FirstFlagged(equal);
  }
  if (i >= data.size()) return data.size();
  const void* hit = std::memchr(data.data() + i, byte, data.size() - i);
  return hit == nullptr ? data.size()
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
}

// A stretch of the data that loading replaced: [outStart, outEnd) of the result stands for
// [inStart, inEnd) of its input.
struct ReplacedSpan {
  std::size_t outStart;
  std::size_t outEnd;
  std::size_t inStart;
  std::size_t inEnd;
};

// The position in the input of a position of the result outside the spans, or the span's input
// start for one inside a span; the spans are in order.
std::size_t MapToInput(std::size_t position, const std::vector<ReplacedSpan>& spans) {
  const auto after =
      std::upper_bound(spans.begin(), spans.end(), position,
                       [](std::size_t p, const ReplacedSpan& span) { return p < span.outStart; });
  if (after == spans.begin()) return position;
  const ReplacedSpan& span = *(after - 1);
  if (position < span.outEnd) return span.inStart;
  return span.inEnd + (position - span.outEnd);
}

// The position in the UTF-8 input of the ASCII byte at position of its conversion to GBK.
std::size_t MapConvertedToInput(std::size_t position, std::string_view input) {
  // ASCII bytes stay one byte and end every sequence before them, so each run of other bytes
  // converts on its own to what it became in place.
  std::string converted;
  std::string scratch;
  std::size_t in = 0;
  std::size_t out = 0;
  while (out < position && in < input.size()) {
    if (static_cast<unsigned char>(input[in]) < 0x80) {
      ++in;
      ++out;
      continue;
    }
    const std::size_t runEnd = FirstAscii(input, in);
    xml_internal::Utf8ToGbkForLoading(input.substr(in, runEnd - in), converted, scratch);
    out += converted.size();
    in = runEnd;
  }
  return in;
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
  std::size_t begin = 0;
  std::size_t stop = value.size();
  for (;;) {
    if (begin < stop && value[begin] == ' ') {
      ++begin;
    } else if (stop - begin >= 2 && value[begin] == '\xA1' && value[begin + 1] == '\xA1') {
      begin += 2;
    } else {
      break;
    }
  }
  for (;;) {
    if (stop > begin && value[stop - 1] == ' ') {
      --stop;
    } else if (stop - begin >= 2 && value[stop - 1] == '\xA1' && value[stop - 2] == '\xA1') {
      stop -= 2;
    } else {
      break;
    }
  }
  return value.substr(begin, stop - begin);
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
    if (i > 0 && IsXmlWhitespace(s[i - 1])) return true;
    if (i + 1 < s.size() && IsXmlWhitespace(s[i + 1])) return true;
  }
  return false;
}

// Whether the end tag's piece, without whitespace, "/" and ">", is the open element's name.
// tagEnd is the position of the piece's last ">".
inline bool EndTagMatches(std::string_view piece, std::size_t tagEnd, std::string_view openName,
                          bool openNameMayHoldDroppedBytes) {
  // The usual "/name>" followed by line breaks and indentation first (this shortcut holds only
  // for names without the bytes that are dropped: a start tag's name may contain them).
  if (tagEnd == openName.size() + 1 && !openNameMayHoldDroppedBytes &&
      xml_internal::SameBytes(piece.data() + 1, openName.data(), openName.size())) {
    return SkipClass(piece, tagEnd + 1, kDroppedFromEndTagClass) == piece.size();
  }
  std::size_t matched = 0;
  for (char c : piece) {
    if (IsDroppedFromEndTag(c)) continue;
    if (matched == openName.size() || openName[matched] != c) return false;
    ++matched;
  }
  return matched == openName.size();
}

// Position of the last ">" of the piece, or npos. It is mostly within a few words of the end
// (an end tag's indentation, a short text), so words are checked backwards before the library's
// search takes the rest.
inline std::size_t LastGreaterThan(std::string_view piece) {
  std::size_t end = piece.size();
  const std::size_t wordsStop = end > 64 ? end - 64 : 0;
  for (; end >= wordsStop + 8; end -= 8) {
    const std::uint64_t equal = ExactBytesEqual(LoadWord(piece.data() + end - 8), '>');
    if (equal != 0) return end - 8 + LastFlagged(equal);
  }
  for (; end > wordsStop; --end) {
    if (piece[end - 1] == '>') return end - 1;
  }
  if (end == 0) return std::string_view::npos;
  const void* last = memrchr(piece.data(), '>', end);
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
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (length > 0) out.push_back(digits[--length]);
}

std::uint32_t RandomSeed(const void* salt) {
  try {
    std::random_device device;
    return device();
  } catch (...) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(salt));
  }
}

}  // namespace

struct XmlDocument::LoadBuffers {
  // An element between its start and end tags.
  struct OpenElement {
    TextSpan name;
    bool nameMayHoldDroppedBytes = false;  // whitespace, "/" or ">", which no end tag's name holds
    std::size_t textStart = 0;
    std::size_t textLength = 0;
    std::size_t cdataItem = 0;  // index into cdataTexts; out of range: the text is in the data
    Range attributes;
    std::vector<std::int32_t> children;
  };

  explicit LoadBuffers(std::uint32_t seed) : random(seed) {}

  std::mt19937 random;  // draws the CDATA markers
  std::string converted;
  std::string convertedScratch;
  std::string substituted;
  std::vector<ReplacedSpan> placeholders;  // in the substituted data
  std::vector<TextSpan> cdataTexts;        // the CDATA items among the document's added texts
  std::vector<std::uint32_t> markersInData;
  std::vector<OpenElement> stack;
  std::string tag;             // a tag rewritten without whitespace around "="
  std::string attributeValue;  // a value rebuilt without its double quotes
};

void XmlDocument::LoadBuffersDeleter::operator()(LoadBuffers* buffers) const { delete buffers; }

XmlDocument::LoadBuffers& XmlDocument::LoadBuffersSlot::Get() {
  if (m_buffers == nullptr) m_buffers.reset(new LoadBuffers(RandomSeed(this)));
  return *m_buffers;
}

// One load of data into a cleared document.
class XmlDocument::Loader {
 public:
  using OpenElement = LoadBuffers::OpenElement;

  Loader(XmlDocument& document, LoadBuffers& buffers) : m_document(document), m_buffers(buffers) {}

  XmlLoadResult Run(std::string_view input, bool convertEncoding, bool quoteAware);

 private:
  std::string_view SubstituteCdata(std::string_view data);
  void DrawMarker(std::string_view data);
  bool ParseTag(std::string_view tagText, OpenElement& element);
  void EndElement(std::size_t depth);
  std::int32_t AddNode(const Node& node, std::string_view name);
  std::string_view TextOf(TextSpan span) const {
    return (span.at & kAddedText) != 0 ? m_document.View(span)
                                       : std::string_view(m_data.data() + span.at, span.length);
  }
  XmlLoadResult Failure(XmlLoadStatus status, std::size_t position, std::string_view input,
                        bool converted);

  XmlDocument& m_document;
  LoadBuffers& m_buffers;
  std::string_view m_data;  // what is cut into pieces: the tree's texts point into it
};

XmlLoadResult XmlDocument::LoadFromBytes(std::string_view data, bool convertEncoding,
                                         bool quoteAware) {
  Clear();
  return Loader(*this, m_loadBuffers.Get()).Run(data, convertEncoding, quoteAware);
}

XmlLoadResult XmlDocument::LoadFromBytes(std::span<const unsigned char> data, bool convertEncoding,
                                         bool quoteAware) {
  return LoadFromBytes(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                       convertEncoding, quoteAware);
}

std::string XmlLoadResult::Description() const {
  const char* what = "";
  switch (status) {
    case XmlLoadStatus::kOk:
      return "read to the end, " + std::to_string(offset) + " bytes";
    case XmlLoadStatus::kTagWithoutEnd:
      what = "a tag without \">\"";
      break;
    case XmlLoadStatus::kEndTagClosedBySlash:
      what = "an end tag closed by \"/>\"";
      break;
    case XmlLoadStatus::kEndTagWithoutOpenElement:
      what = "an end tag with no element open";
      break;
    case XmlLoadStatus::kEndTagMismatch:
      what = "an end tag that does not match the open element";
      break;
    case XmlLoadStatus::kAttributeWithoutEquals:
      what = "an attribute without \"=\"";
      break;
  }
  return std::string(what) + ", at byte " + std::to_string(offset);
}

XmlLoadResult XmlDocument::Loader::Failure(XmlLoadStatus status, std::size_t position,
                                           std::string_view input, bool converted) {
  m_document.Clear();
  position = MapToInput(position, m_buffers.placeholders);
  if (converted) position = MapConvertedToInput(position, input);
  return {status, position};
}

void XmlDocument::Loader::DrawMarker(std::string_view data) {
  // Every "@" + five capitals of the data, as base-26 codes; the draws are checked against them
  // so that the data is scanned once however many draws it takes.
  std::vector<std::uint32_t>& present = m_buffers.markersInData;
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
    for (; k < kMarkerLetters && p[k] >= 'A' && p[k] <= 'Z'; ++k) {
      code = code * 26 + static_cast<std::uint32_t>(p[k] - 'A');
    }
    if (k == kMarkerLetters) present.push_back(code);
  }

  text::Text& marker = m_document.m_cdataMarker;
  std::uniform_int_distribution<int> letter(0, 25);
  marker.assign(1 + kMarkerLetters, '@');
  for (int draw = 0; draw < kMarkerDraws; ++draw) {
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < kMarkerLetters; ++k) {
      const int drawn = letter(m_buffers.random);
      marker[1 + k] = static_cast<char>('A' + drawn);
      code = code * 26 + static_cast<std::uint32_t>(drawn);
    }
    if (std::find(present.begin(), present.end(), code) == present.end()) return;
  }
  // No free marker: the last draw stays. The placeholders are told apart by their recorded
  // positions, not by searching for the marker, so text that happens to hold it is left alone.
}

// Replaces each CDATA section by marker + "," + n + "." and keeps its content as item n; returns
// the data to cut into pieces.
std::string_view XmlDocument::Loader::SubstituteCdata(std::string_view data) {
  std::vector<ReplacedSpan>& placeholders = m_buffers.placeholders;
  placeholders.clear();
  m_buffers.cdataTexts.clear();
  std::size_t open = FindBytes(data, kCdataOpen, 1, 0);
  if (open == std::string_view::npos) return data;

  DrawMarker(data);
  std::vector<text::Text>& items = m_document.m_cdataItems;
  std::string& out = m_buffers.substituted;
  out.clear();
  out.reserve(data.size());
  std::size_t copied = 0;
  while (open != std::string_view::npos) {
    out.append(data, copied, open - copied);
    const std::size_t contentStart = open + kCdataOpen.size();
    const std::size_t close = FindBytes(data, kCdataClose, 0, open + 1);
    // An unterminated section runs to the end of the data: its content still cannot cut pieces.
    const std::size_t contentEnd = close == std::string_view::npos ? data.size() : close;
    const std::string_view content = data.substr(contentStart, contentEnd - contentStart);
    items.emplace_back(content);
    m_buffers.cdataTexts.push_back(m_document.AddText(content));
    const std::size_t placeholderStart = out.size();
    out += m_document.m_cdataMarker;
    out.push_back(',');
    AppendDecimal(out, items.size());
    out.push_back('.');
    copied = close == std::string_view::npos ? data.size() : close + kCdataClose.size();
    placeholders.push_back({placeholderStart, out.size(), open, copied});
    open = FindBytes(data, kCdataOpen, 1, copied);
  }
  out.append(data, copied, std::string_view::npos);
  return out;
}

bool XmlDocument::Loader::ParseTag(std::string_view tagText, OpenElement& element) {
  std::vector<Attribute>& attributes = m_document.m_attributes;
  element.attributes = Range{static_cast<std::uint32_t>(attributes.size()), 0, 0};

  bool hasSpace = false;
  bool hasEquals = false;
  bool hasOtherDroppedBytes = false;  // of those an end tag's name leaves out, besides the space
  if (HasByteBelow0x40(tagText)) {
    for (char c : tagText) {
      hasSpace |= c == ' ';
      hasEquals |= c == '=';
      hasOtherDroppedBytes |= c != ' ' && IsDroppedFromEndTag(c);
    }
  }
  element.nameMayHoldDroppedBytes = hasOtherDroppedBytes;
  const auto tagAt = static_cast<std::size_t>(tagText.data() - m_data.data());
  bool rewritten = false;
  if (hasEquals && HasWhitespaceNextToEquals(tagText)) {
    std::string& tag = m_buffers.tag;
    tag.assign(tagText);
    // The order matters: a pattern that a later replacement creates is not revisited.
    for (char x : {' ', '\t', '\r', '\n'}) RemoveBeforeEquals(tag, x);
    for (char x : {' ', '\t', '\r', '\n'}) RemoveAfterEquals(tag, x);
    tagText = tag;
    rewritten = true;
  }
  // Where a part of the tag lies: in the data, or among the added texts for a rewritten tag.
  const auto spanOf = [&](std::string_view part) {
    if (rewritten) return m_document.AddText(part);
    return TextSpan{tagAt + static_cast<std::size_t>(part.data() - tagText.data()), part.size()};
  };
  // A "/" at the very end is a token of its own, and such a token is ignored.
  if (!tagText.empty() && tagText.back() == '/') tagText.remove_suffix(1);

  if (!hasSpace) {  // the usual bare name
    element.name = spanOf(tagText);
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
      element.name = spanOf(token);
      first = false;
      continue;
    }
    if (token == "/" || IsAllWhitespace(token)) continue;
    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) return false;
    // The value without its double quotes: usually the stretch between the two around it.
    const std::string_view quoted = token.substr(equals + 1);
    TextSpan value;
    const std::size_t quote = quoted.find('"');
    if (quote == std::string_view::npos) {
      value = spanOf(quoted);
    } else if (quote == 0 && quoted.size() >= 2 && quoted.find('"', 1) == quoted.size() - 1) {
      value = spanOf(quoted.substr(1, quoted.size() - 2));
    } else {
      std::string& unquoted = m_buffers.attributeValue;
      unquoted.clear();
      for (char c : quoted) {
        if (c != '"') unquoted.push_back(c);
      }
      value = m_document.AddText(unquoted);
    }
    attributes.push_back({spanOf(token.substr(0, equals)), value});
    ++element.attributes.count;
  }
  element.attributes.room = element.attributes.count;
  return true;
}

std::int32_t XmlDocument::Loader::AddNode(const Node& node, std::string_view name) {
  m_document.m_nodes.push_back(node);
  const xml_internal::NameKey key = xml_internal::MakeNameKey(name);
  m_document.m_nameKeys.push_back(key.head);
  m_document.m_nameKeys.push_back(key.tail);
  return static_cast<std::int32_t>(m_document.m_nodes.size());
}

void XmlDocument::Loader::EndElement(std::size_t depth) {
  OpenElement& element = m_buffers.stack[depth - 1];
  Node node;
  node.name = element.name;
  node.text = element.cdataItem < m_buffers.cdataTexts.size()
                  ? m_buffers.cdataTexts[element.cdataItem]
                  : TextSpan{element.textStart, element.textLength};
  if (IsAllWhitespace(TextOf(node.text))) node.text = TextSpan{};
  node.attributes = element.attributes;
  const std::vector<std::int32_t>& children = element.children;
  if (!children.empty()) {
    std::vector<std::int32_t>& childNumbers = m_document.m_childNumbers;
    const auto count = static_cast<std::uint32_t>(children.size());
    node.children = Range{static_cast<std::uint32_t>(childNumbers.size()), count, count};
    childNumbers.insert(childNumbers.end(), children.begin(), children.end());
  }
  const std::int32_t number = AddNode(node, TextOf(element.name));
  for (std::int32_t child : children) m_document.NodeAt(child).parent = number;
  if (depth >= 2) m_buffers.stack[depth - 2].children.push_back(number);
}

XmlLoadResult XmlDocument::Loader::Run(std::string_view input, bool convertEncoding,
                                       bool quoteAware) {
  std::string_view data = input;
  const std::string encoding = DeclaredEncoding(data);
  const bool convert = encoding != "gb2312" && (encoding == "utf-8" || convertEncoding) &&
                       FirstNonAscii(data, 0) != data.size();
  if (convert) {
    xml_internal::Utf8ToGbkForLoading(data, m_buffers.converted, m_buffers.convertedScratch);
    data = m_buffers.converted;
  }
  data = SubstituteCdata(data);
  m_data = data;
  const std::vector<ReplacedSpan>& placeholders = m_buffers.placeholders;
  std::size_t nextPlaceholder = 0;
  const auto fail = [&](XmlLoadStatus status, std::size_t pieceStart) {
    // The piece's "<", or the start of the data for the text before the first "<".
    return Failure(status, pieceStart == 0 ? 0 : pieceStart - 1, input, convert);
  };

  std::vector<OpenElement>& stack = m_buffers.stack;
  std::size_t depth = 0;  // open elements above the document pseudo element
  const std::size_t size = data.size();
  // Cutting: a piece runs to the next "<" that cuts; with quoteAware, a double quote anywhere in
  // the data (text included) switches cutting off until the next one. The next "<" and the next
  // quote are looked up with memchr and kept until passed, so the data is scanned once.
  NextByte nextLessThan(data, '<');
  NextByte nextQuote(data, '"');
  bool inQuote = false;
  std::size_t pieceStart = 0;
  while (pieceStart <= size) {
    std::size_t pieceEnd = pieceStart;
    for (;;) {
      const std::size_t lessThan = nextLessThan.From(pieceEnd);
      if (!quoteAware) {
        pieceEnd = lessThan;
        break;
      }
      const std::size_t quote = nextQuote.From(pieceEnd);
      if (!inQuote && lessThan < quote) {
        pieceEnd = lessThan;
        break;
      }
      if (quote == size) {
        pieceEnd = inQuote ? size : lessThan;
        break;
      }
      inQuote = !inQuote;
      pieceEnd = quote + 1;
    }
    const std::string_view piece(data.data() + pieceStart, pieceEnd - pieceStart);
    const std::size_t thisPieceStart = pieceStart;
    pieceStart = pieceEnd + 1;

    if (piece.empty() || piece[0] == '?' || piece[0] == '!' || IsAllWhitespace(piece)) continue;
    const std::size_t tagEnd = LastGreaterThan(piece);
    if (tagEnd == std::string_view::npos) {
      return fail(XmlLoadStatus::kTagWithoutEnd, thisPieceStart);
    }

    if (piece[0] == '/') {
      if (piece[tagEnd - 1] == '/') {
        return fail(XmlLoadStatus::kEndTagClosedBySlash, thisPieceStart);
      }
      if (depth == 0) return fail(XmlLoadStatus::kEndTagWithoutOpenElement, thisPieceStart);
      // The name is the whole piece without whitespace, "/" and ">", so whatever follows the
      // end tag up to the next "<" must be whitespace.
      const OpenElement& open = stack[depth - 1];
      if (!EndTagMatches(piece, tagEnd, TextOf(open.name), open.nameMayHoldDroppedBytes)) {
        return fail(XmlLoadStatus::kEndTagMismatch, thisPieceStart);
      }
      EndElement(depth);
      --depth;
      continue;
    }

    if (depth == stack.size()) stack.emplace_back();
    OpenElement& element = stack[depth];
    if (!ParseTag(piece.substr(0, tagEnd), element)) {
      return fail(XmlLoadStatus::kAttributeWithoutEquals, thisPieceStart);
    }

    if (tagEnd > 0 && piece[tagEnd - 1] == '/') {
      // Self-closing: ends at once; its parent number is filled in when the parent ends.
      Node node;
      node.name = element.name;
      node.attributes = element.attributes;
      const std::int32_t number = AddNode(node, TextOf(element.name));
      if (depth >= 1) stack[depth - 1].children.push_back(number);
      continue;
    }

    element.children.clear();
    const std::size_t textStart = thisPieceStart + tagEnd + 1;
    while (nextPlaceholder < placeholders.size() &&
           placeholders[nextPlaceholder].outStart < textStart) {
      ++nextPlaceholder;
    }
    // A CDATA section stands for the element's whole text.
    const bool cdata =
        nextPlaceholder < placeholders.size() && placeholders[nextPlaceholder].outStart < pieceEnd;
    element.cdataItem = cdata ? nextPlaceholder : std::string_view::npos;
    element.textStart = textStart;
    element.textLength = pieceEnd - textStart;
    ++depth;
  }

  // Elements left open are dropped; the root is the last element that ended.
  m_document.m_root = static_cast<std::int32_t>(m_document.m_nodes.size());
  m_document.m_onFreeList.assign(m_document.m_nodes.size(), 0);
  // The tree's texts point into the data, which the document keeps (the buffer it held before
  // serves the next load).
  std::string& loaded = m_document.m_loadedText;
  if (!placeholders.empty()) {
    loaded.swap(m_buffers.substituted);
  } else if (convert) {
    loaded.swap(m_buffers.converted);
  } else {
    loaded.assign(data);
  }
  return {XmlLoadStatus::kOk, input.size()};
}

}  // namespace marrowfin::api
