#include "text/text.h"

#include <locale.h>
#include <openssl/evp.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "text/gbk.h"

namespace marrowfin::text {
namespace {

constexpr unsigned char kFullWidthSpaceByte = 0xA1;

inline unsigned char Byte(std::string_view text, size_t i) {
  return static_cast<unsigned char>(text[i]);
}

inline bool IsAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

inline unsigned char FoldAscii(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b | 0x20) : b;
}

// Length of the space at i (1 for 0x20, 2 for the full-width space), 0 when there is none.
inline size_t SpaceAt(std::string_view text, size_t i) {
  if (Byte(text, i) == 0x20) return 1;
  if (Byte(text, i) == kFullWidthSpaceByte && i + 1 < text.size() &&
      Byte(text, i + 1) == kFullWidthSpaceByte) {
    return 2;
  }
  return 0;
}

// Finds occurrences of a needle that start on a character boundary of the scan, the boundaries
// being those of a walk that starts at a given byte and steps over two-byte characters. Candidates
// come from memmem/memchr; a cursor that only moves forward checks each candidate, so the whole
// walk costs one pass over the text however many candidates there are.
class Searcher {
 public:
  Searcher(std::string_view text, std::string_view needle, bool ignoreCase, size_t boundary)
      : m_text(text), m_needle(needle), m_cursor(boundary) {
    m_folded = false;
    if (ignoreCase) {
      // Only a letter that begins a character folds: the second byte of a two-byte character
      // may look like a letter, but 81 41 and 81 61 are two different characters.
      m_foldAt.assign(needle.size(), false);
      for (size_t k = 0; k < needle.size(); k += CharacterLength(needle, k)) {
        if (IsAsciiLetter(Byte(needle, k))) m_foldAt[k] = m_folded = true;
      }
    }
    if (m_folded) {
      // Anchor on a byte that has one form only when there is one: one memchr per candidate.
      m_anchor = 0;
      for (size_t k = 0; k < needle.size(); ++k) {
        if (!m_foldAt[k]) {
          m_anchor = k;
          break;
        }
      }
      unsigned char a = Byte(needle, m_anchor);
      m_anchorLow = m_foldAt[m_anchor] ? FoldAscii(a) : a;
      m_anchorHigh = m_foldAt[m_anchor] ? static_cast<unsigned char>(m_anchorLow & ~0x20) : a;
    }
  }

  /// The first match at or after pos that lies on a character boundary, or npos.
  size_t Next(size_t pos) {
    while (true) {
      size_t candidate = m_folded ? FoldedCandidate(pos) : ExactCandidate(pos);
      if (candidate == std::string_view::npos) return candidate;
      if (OnBoundary(candidate)) return candidate;
      pos = candidate + 1;
    }
  }

  // Whether p is a character boundary of the walk; moves the cursor to p or just past it.
  bool OnBoundary(size_t p) {
    // The byte after one that cannot begin a two-byte character always starts a character (that
    // byte is a one-byte character or the second byte of one), so only the run of possible
    // first bytes just before p needs counting: p is a boundary when that run has an even length.
    if (p < m_cursor) return false;
    size_t runStart = p;
    while (runStart > m_cursor && IsLeadByte(Byte(m_text, runStart - 1))) --runStart;
    bool boundary = (p - runStart) % 2 == 0;
    m_cursor = boundary ? p : p + 1;
    return boundary;
  }

  /// Restarts the character walk at pos (after a replaced match).
  void RestartAt(size_t pos) { m_cursor = pos; }

 private:
  size_t ExactCandidate(size_t pos) const {
    if (pos >= m_text.size() || m_text.size() - pos < m_needle.size()) {
      return std::string_view::npos;
    }
    const void* hit =
        memmem(m_text.data() + pos, m_text.size() - pos, m_needle.data(), m_needle.size());
    if (hit == nullptr) return std::string_view::npos;
    return static_cast<size_t>(static_cast<const char*>(hit) - m_text.data());
  }

  size_t FoldedCandidate(size_t pos) {
    const size_t n = m_text.size();
    const size_t m = m_needle.size();
    while (pos < n && n - pos >= m) {
      size_t a = NextAnchor(pos + m_anchor);
      if (a == std::string_view::npos || a - m_anchor + m > n) return std::string_view::npos;
      size_t start = a - m_anchor;
      if (FoldedEqualAt(start)) return start;
      pos = start + 1;
    }
    return std::string_view::npos;
  }

  // Next position at or after from holding either form of the anchor byte; the last answers of
  // memchr are kept so that each form's memchr runs once per occurrence, not once per call.
  size_t NextAnchor(size_t from) {
    auto find = [this, from](unsigned char b, size_t& cached) {
      if (cached != kUnknown && (cached == std::string_view::npos || cached >= from)) return;
      const void* hit = memchr(m_text.data() + from, b, m_text.size() - from);
      cached = hit == nullptr ? std::string_view::npos
                              : static_cast<size_t>(static_cast<const char*>(hit) - m_text.data());
    };
    if (from >= m_text.size()) return std::string_view::npos;
    find(m_anchorLow, m_nextLow);
    if (m_anchorHigh == m_anchorLow) return m_nextLow;
    find(m_anchorHigh, m_nextHigh);
    return std::min(m_nextLow, m_nextHigh);
  }

  // Letters fold where they begin a character of the needle; every other byte compares exactly.
  // A match starts on a character of the text, and its first bytes agree with the needle's, so
  // the text's characters inside the match begin where the needle's do.
  bool FoldedEqualAt(size_t start) const {
    for (size_t k = 0; k < m_needle.size(); ++k) {
      const unsigned char t = Byte(m_text, start + k);
      const unsigned char n = Byte(m_needle, k);
      if (m_foldAt[k] ? FoldAscii(t) != FoldAscii(n) : t != n) return false;
    }
    return true;
  }

  static constexpr size_t kUnknown = std::string_view::npos - 1;

  std::string_view m_text;
  std::string_view m_needle;
  size_t m_cursor;
  bool m_folded;
  std::vector<bool> m_foldAt;  // needle positions whose letter folds (ignoreCase only)
  size_t m_anchor = 0;
  unsigned char m_anchorLow = 0;
  unsigned char m_anchorHigh = 0;
  size_t m_nextLow = kUnknown;
  size_t m_nextHigh = kUnknown;
};

// Full-width letters, digits and signs (A3 A1..A3 FE) read as their ASCII forms 0x21..0x7E.
std::string NarrowFullWidth(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char b = Byte(text, i);
    if (!IsLeadByte(b)) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (i + 1 < text.size()) {
      unsigned char t = Byte(text, i + 1);
      if (b == 0xA3 && t >= 0xA1 && t <= 0xFE) {
        out.push_back(static_cast<char>(t - 0x80));
      } else {
        out.push_back(static_cast<char>(b));
        out.push_back(static_cast<char>(t));
      }
      i += 2;
    } else {
      out.push_back(static_cast<char>(b));
      ++i;
    }
  }
  return out;
}

// Numbers are read the same whatever locale the program (or a GUI toolkit) has set.
locale_t CLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

struct TimeParts {
  int year = 0;
  int month = 0;
  int dayOfWeek = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The process-wide record of the current local time parts; filled when the program starts and
// refreshed by every TimestampText call. Download workers stamp file names at the same time, so
// the refresh and the read of the millisecond part happen under this one lock.
struct TimeRecord {
  std::mutex mutex;
  TimeParts parts;
  std::tm local{};

  TimeRecord() { Refresh(); }

  void Refresh() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.dayOfWeek = local.tm_wday;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = local.tm_sec;
    parts.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  }
};

TimeRecord& Record() {
  static TimeRecord record;
  return record;
}

// Filled at start-up, as the program's own clock record is.
[[maybe_unused]] const bool kRecordFilled = (Record(), true);

}  // namespace

bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

size_t CharacterLength(std::string_view text, size_t at) {
  return IsLeadByte(Byte(text, at)) && at + 1 < text.size() ? 2 : 1;
}

bool WholeCharacters(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) at += IsLeadByte(Byte(text, at)) ? size_t{2} : size_t{1};
  return at == text.size();
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string ToString(std::span<const unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

int Find(std::string_view text, std::string_view needle, int from, bool ignoreCase) {
  size_t start = from < 1 ? 0 : static_cast<size_t>(from) - 1;
  if (needle.empty()) return start < text.size() ? 1 : -1;
  if (start >= text.size()) return -1;
  Searcher searcher(text, needle, ignoreCase, start);
  size_t p = searcher.Next(start);
  return p == std::string_view::npos ? -1 : static_cast<int>(p) + 1;
}

int FindLast(std::string_view text, std::string_view needle, bool ignoreCase) {
  if (needle.empty()) return text.empty() ? -1 : 1;
  Searcher searcher(text, needle, ignoreCase, 0);
  size_t last = std::string_view::npos;
  for (size_t p = searcher.Next(0); p != std::string_view::npos; p = searcher.Next(p + 1)) {
    last = p;
  }
  return last == std::string_view::npos ? -1 : static_cast<int>(last) + 1;
}

Text Left(std::string_view text, int n) {
  if (n <= 0) return {};
  return Text(text.substr(0, static_cast<size_t>(n)));
}

Text Right(std::string_view text, int n) {
  if (n <= 0) return {};
  if (static_cast<size_t>(n) >= text.size()) return Text(text);
  return Text(text.substr(text.size() - static_cast<size_t>(n)));
}

Text Mid(std::string_view text, int start, int n) {
  if (start < 1 || static_cast<size_t>(start) > text.size() || n <= 0) return {};
  return Text(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

Text Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t s = SpaceAt(text, begin);
    if (s == 0) break;
    begin += s;
  }
  // Trailing spaces are found walking forward, so that an A1 A1 pair straddling two characters
  // is never taken for a full-width space.
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    size_t s = SpaceAt(text, i);
    if (s != 0) {
      i += s;
      continue;
    }
    i += CharacterLength(text, i);
    end = i;
  }
  return Text(text.substr(begin, end - begin));
}

Text RemoveSpaces(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t s = SpaceAt(text, i);
    if (s != 0) {
      i += s;
      continue;
    }
    size_t len = CharacterLength(text, i);
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

bool IsBlank(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t s = SpaceAt(text, i);
    if (s == 0) return false;
    i += s;
  }
  return true;
}

Text ToUpper(std::string_view text) {
  Text out(text);
  for (size_t i = 0; i < out.size();) {
    unsigned char b = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(b)) {
      i += 2;
      continue;
    }
    if (b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 0x20);
    ++i;
  }
  return out;
}

std::vector<Text> Split(std::string_view text, std::string_view separator) {
  std::vector<Text> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  Searcher searcher(text, separator, false, 0);
  size_t pos = 0;
  for (size_t p = searcher.Next(0); p != std::string_view::npos; p = searcher.Next(pos)) {
    pieces.emplace_back(text.substr(pos, p - pos));
    pos = p + separator.size();
    searcher.RestartAt(pos);
  }
  // An empty piece after a final separator is not a piece.
  if (pos < text.size()) pieces.emplace_back(text.substr(pos));
  return pieces;
}

double ToNumber(std::string_view text) {
  std::string narrow = NarrowFullWidth(text);
  // Only decimal numbers are read: the C library would also take "0x1A", "inf" and "nan", and a
  // page that says "Infinity" must not become an endless page count.
  size_t i = narrow.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return 0;
  if (narrow[i] == '+' || narrow[i] == '-') ++i;
  auto digit = [&narrow](size_t k) {
    return k < narrow.size() && narrow[k] >= '0' && narrow[k] <= '9';
  };
  if (!digit(i) && !(i < narrow.size() && narrow[i] == '.' && digit(i + 1))) return 0;
  if (narrow[i] == '0' && i + 1 < narrow.size() && (narrow[i + 1] | 0x20) == 'x') {
    narrow.resize(i + 1);
  }
  return strtod_l(narrow.c_str(), nullptr, CLocale());
}

int ToInt(std::string_view text) {
  std::string narrow = NarrowFullWidth(text);
  long long value = strtoll_l(narrow.c_str(), nullptr, 10, CLocale());
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                bool ignoreCase) {
  return *ReplaceAllWithin(text, from, to, std::string_view::npos, ignoreCase);
}

std::optional<Text> ReplaceAllWithin(std::string_view text, std::string_view from,
                                     std::string_view to, std::size_t limit, bool ignoreCase) {
  const auto within = [limit](std::string_view result) -> std::optional<Text> {
    if (result.size() > limit) return std::nullopt;
    return Text(result);
  };
  if (from.empty() || text.empty()) return within(text);
  Searcher searcher(text, from, ignoreCase, 0);
  size_t p = searcher.Next(0);
  if (p == std::string_view::npos) return within(text);
  Text out;
  out.reserve(
      std::min(limit, to.size() > from.size() ? text.size() + text.size() / 8 : text.size()));
  size_t pos = 0;
  for (; p != std::string_view::npos; p = searcher.Next(pos)) {
    out.append(text.data() + pos, p - pos);
    out.append(to);
    // What is built is the start of the result: past the limit, the result is too.
    if (out.size() > limit) return std::nullopt;
    pos = p + from.size();
    searcher.RestartAt(pos);
  }
  out.append(text.data() + pos, text.size() - pos);
  if (out.size() > limit) return std::nullopt;
  return out;
}

Text TextBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker,
                 bool caseSensitive) {
  const Text& quoteWord = GBK("#引号");
  Text start = ReplaceAll(startMarker, quoteWord, "\"");
  Text end = ReplaceAll(endMarker, quoteWord, "\"");
  int p = Find(source, start, 1, !caseSensitive);
  if (p == -1) return {};
  std::string_view rest = source.substr(static_cast<size_t>(p) - 1 + start.size());
  int q = Find(rest, end, 1, !caseSensitive);
  if (q == -1) return {};
  return Left(rest, q - 1);
}

Text SliceBetween(std::string_view source, std::string_view startMarker,
                  std::string_view endMarker) {
  if (endMarker.empty()) {
    int p = Find(source, startMarker);
    if (p == -1) return {};
    return Text(source.substr(static_cast<size_t>(p) - 1 + startMarker.size()));
  }
  if (startMarker.empty()) return TextLeftOf(source, endMarker);
  int p = Find(source, startMarker);
  if (p == -1) return {};
  std::string_view rest = source.substr(static_cast<size_t>(p) - 1 + startMarker.size());
  int q = Find(rest, endMarker);
  if (q == -1) return {};
  return Left(rest, q - 1);
}

Text TextLeftOf(std::string_view text, std::string_view marker, bool ignoreCase) {
  int p = Find(text, marker, 1, ignoreCase);
  if (p == -1) return {};
  return Left(text, p - 1);
}

Text TextRightOfLast(std::string_view text, std::string_view marker, bool ignoreCase) {
  int p = FindLast(text, marker, ignoreCase);
  if (p == -1) return {};
  return Right(text, static_cast<int>(text.size() - marker.size()) - p + 1);
}

Text PageText(std::span<const unsigned char> bytes) {
  Text out(bytes.begin(), bytes.end());
  for (char& c : out) {
    if (c == '\0') c = ' ';
  }
  return out;
}

Text PercentEncodeAll(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

Bytes AnsiToUtf16Bytes(std::string_view text) {
  std::string units = GbkToUtf16LeBytes(text);
  Bytes out(units.begin(), units.end());
  out.push_back(0);
  out.push_back(0);
  return out;
}

Text Md5Hex(std::string_view text, bool shortForm) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  Text hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return shortForm ? hex.substr(8, 16) : hex;
}

Text TimestampText(bool secondsOnly) {
  TimeRecord& record = Record();
  std::tm local{};
  int millisecond = 0;
  {
    std::lock_guard<std::mutex> lock(record.mutex);
    record.Refresh();
    local = record.local;
    millisecond = record.parts.millisecond;
  }
  // Both ends are local times: the local date and time counted as if it were UTC, less the
  // eight hours of the 08:00:00 origin. On a clock running in UTC+8 this is the Unix time.
  long long seconds = static_cast<long long>(timegm(&local)) - 8LL * 3600;
  if (secondsOnly) return std::to_string(seconds);
  return std::to_string(seconds * 1000 + millisecond);
}

Text DateTimeText(const std::tm& time) {
  Text out = std::to_string(time.tm_year + 1900) + GBK("年") + std::to_string(time.tm_mon + 1) +
             GBK("月") + std::to_string(time.tm_mday) + GBK("日");
  if (time.tm_sec != 0) {
    out += std::to_string(time.tm_hour) + GBK("时") + std::to_string(time.tm_min) + GBK("分") +
           std::to_string(time.tm_sec) + GBK("秒");
  } else if (time.tm_min != 0) {
    out += std::to_string(time.tm_hour) + GBK("时") + std::to_string(time.tm_min) + GBK("分");
  } else if (time.tm_hour != 0) {
    out += std::to_string(time.tm_hour) + GBK("时");
  }
  return out;
}

Text DateTimeText() {
  time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DateTimeText(local);
}

Text LogLine(std::string_view message) {
  Text line = DateTimeText();
  line.append(message);
  line.append("\r\n");
  return line;
}

}  // namespace marrowfin::text
