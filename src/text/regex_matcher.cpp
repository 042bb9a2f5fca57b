#include "text/regex_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/gbk.h"

namespace marrowfin::text {

namespace {

PCRE2_SPTR16 Units(std::u16string_view text) { return reinterpret_cast<PCRE2_SPTR16>(text.data()); }

bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct MatchDataDeleter {
  void operator()(pcre2_match_data_16* data) const { pcre2_match_data_free_16(data); }
};
using MatchDataPtr = std::unique_ptr<pcre2_match_data_16, MatchDataDeleter>;

}  // namespace

struct RegexMatcher::Pattern {
  Text source;
  pcre2_code_16* code = nullptr;
  bool global = true;
  int groupCount = 0;

  Pattern() = default;
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() { pcre2_code_free_16(code); }

  // Runs over subject and calls onMatch(ovector) for each match, in order: all of them when the
  // pattern is global, else the first only. Empty matches advance the search by one code unit,
  // as JScript's RegExp does (not the Perl retry at the same position).
  template <typename OnMatch>
  void ForEachMatch(std::u16string_view subject, OnMatch&& onMatch) const {
    MatchDataPtr data(pcre2_match_data_create_from_pattern_16(code, nullptr));
    if (!data) return;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data.get());
    PCRE2_SIZE start = 0;
    // The first call validates the subject; later calls would validate all of it again.
    uint32_t options = 0;
    while (start <= subject.size()) {
      int rc =
          pcre2_match_16(code, Units(subject), subject.size(), start, options, data.get(), nullptr);
      if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // A deeply recursive pattern outgrew the JIT's machine stack; the interpreter keeps
        // its backtracking frames on the heap.
        rc = pcre2_match_16(code, Units(subject), subject.size(), start, options | PCRE2_NO_JIT,
                            data.get(), nullptr);
      }
      if (rc < 0) return;  // no match, invalid subject, or a match/heap limit was hit
      onMatch(ovector);
      if (!global) return;
      PCRE2_SIZE matchStart = ovector[0];
      PCRE2_SIZE matchEnd = ovector[1];
      if (matchEnd > matchStart) {
        start = matchEnd;
      } else {
        start = matchStart + 1;
        // A start inside a surrogate pair is not a valid offset in UTF mode.
        if (start < subject.size() && IsLowSurrogate(subject[start])) ++start;
      }
      options = PCRE2_NO_UTF_CHECK;
    }
  }
};

struct RegexMatcher::Matches {
  std::u16string subject;
  // Per match 2 * (groupCount + 1) offsets into subject; PCRE2_UNSET for a group that took no
  // part in the match.
  std::vector<PCRE2_SIZE> offsets;
  int stride = 2;

  Text Slice(int matchIndex, int groupIndex) const {
    // The caller has checked both indices against the counts: neither is negative.
    const std::size_t at = static_cast<std::size_t>(matchIndex) * static_cast<std::size_t>(stride) +
                           2 * static_cast<std::size_t>(groupIndex);
    PCRE2_SIZE begin = offsets[at];
    PCRE2_SIZE end = offsets[at + 1];
    if (begin == PCRE2_UNSET || end < begin) return {};
    return Utf16ToGbk(std::u16string_view(subject).substr(begin, end - begin));
  }
};

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher&) = default;
RegexMatcher& RegexMatcher::operator=(const RegexMatcher&) = default;

bool RegexMatcher::Create(std::string_view pattern, bool ignoreCase, bool multiline, bool global) {
  m_matches.reset();
  m_pattern.reset();
  m_matchCount = 0;

  // The JScript dialect: "\uXXXX" escapes, "[]" and "[^]" classes, unset groups referenced as
  // empty, and "$" only at the very end unless multiline.
  uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;
  if (ignoreCase) options |= PCRE2_CASELESS;
  if (multiline) options |= PCRE2_MULTILINE;

  pcre2_compile_context_16* context = pcre2_compile_context_create_16(nullptr);
  if (!context) return false;
  // JScript's "." excludes CR, LF, U+2028 and U+2029, and its "^"/"$" break lines at the same
  // four. ANYCRLF gives exactly that for every character a GBK text can hold (code page 936 has
  // neither U+2028 nor U+2029), whereas ANY would also stop "." at VT, FF and NEL, which JScript
  // matches. The one difference left: a CR LF pair is a single line break here, so multiline
  // "^" does not match between its CR and its LF.
  pcre2_set_newline_16(context, PCRE2_NEWLINE_ANYCRLF);

  std::u16string pattern16 = GbkToUtf16(pattern);
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code_16* code = pcre2_compile_16(Units(pattern16), pattern16.size(), options, &errorCode,
                                         &errorOffset, context);
  pcre2_compile_context_free_16(context);
  if (!code) return false;
  // Without JIT support (or when it fails) the interpreter runs the same pattern.
  pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);

  auto compiled = std::make_shared<Pattern>();
  compiled->source = Text(pattern);
  compiled->code = code;
  compiled->global = global;
  uint32_t captureCount = 0;
  pcre2_pattern_info_16(code, PCRE2_INFO_CAPTURECOUNT, &captureCount);
  compiled->groupCount = static_cast<int>(captureCount);
  m_pattern = std::move(compiled);
  return true;
}

Text RegexMatcher::GetPattern() const { return m_pattern ? m_pattern->source : Text(); }

int RegexMatcher::Execute(std::string_view text) {
  m_matches.reset();
  m_matchCount = 0;
  if (!m_pattern) return 0;

  // A new list, so that a copy taken before keeps the old one.
  auto matches = std::make_shared<Matches>();
  matches->subject = GbkToUtf16(text);
  matches->stride = 2 * (m_pattern->groupCount + 1);
  int count = 0;
  m_pattern->ForEachMatch(matches->subject, [&](const PCRE2_SIZE* ovector) {
    matches->offsets.insert(matches->offsets.end(), ovector, ovector + matches->stride);
    ++count;
  });
  m_matches = std::move(matches);
  m_matchCount = count;
  return m_matchCount;
}

Text RegexMatcher::Replace(std::string_view text, std::string_view replacement) {
  if (!m_pattern) return Text(text);
  std::u16string subject = GbkToUtf16(text);
  std::u16string with = GbkToUtf16(replacement);
  const int groupCount = m_pattern->groupCount;
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };

  std::u16string result;
  result.reserve(subject.size());
  PCRE2_SIZE copiedUpTo = 0;
  m_pattern->ForEachMatch(subject, [&](const PCRE2_SIZE* ovector) {
    auto appendGroup = [&](int group) {
      PCRE2_SIZE begin = ovector[2 * group];
      PCRE2_SIZE end = ovector[2 * group + 1];
      if (begin != PCRE2_UNSET && end >= begin) result.append(subject, begin, end - begin);
    };
    result.append(subject, copiedUpTo, ovector[0] - copiedUpTo);
    // JScript's substitutions: "$$", "$&", "$`", "$'" and "$n"/"$nn" for an existing group
    // (two digits when they name one, else one); anything else stays as written.
    for (std::size_t i = 0; i < with.size(); ++i) {
      char16_t c = with[i];
      if (c != u'$' || i + 1 == with.size()) {
        result.push_back(c);
        continue;
      }
      char16_t next = with[i + 1];
      if (next == u'$') {
        result.push_back(u'$');
        ++i;
      } else if (next == u'&') {
        appendGroup(0);
        ++i;
      } else if (next == u'`') {
        result.append(subject, 0, ovector[0]);
        ++i;
      } else if (next == u'\'') {
        result.append(subject, ovector[1], std::u16string::npos);
        ++i;
      } else if (isDigit(next)) {
        int one = next - u'0';
        int two =
            (i + 2 < with.size() && isDigit(with[i + 2])) ? one * 10 + (with[i + 2] - u'0') : -1;
        if (two >= 1 && two <= groupCount) {
          appendGroup(two);
          i += 2;
        } else if (one >= 1 && one <= groupCount) {
          appendGroup(one);
          i += 1;
        } else {
          result.push_back(c);
        }
      } else {
        result.push_back(c);
      }
    }
    copiedUpTo = ovector[1];
  });
  if (copiedUpTo < subject.size()) result.append(subject, copiedUpTo, std::u16string::npos);
  return Utf16ToGbk(result);
}

int RegexMatcher::MatchCount() const { return m_matchCount; }

Text RegexMatcher::MatchText(int matchIndex) const {
  if (!m_matches || matchIndex < 1 || matchIndex > m_matchCount) return {};
  return m_matches->Slice(matchIndex - 1, 0);
}

Text RegexMatcher::SubMatch(int matchIndex, int groupIndex) const {
  if (!m_matches || matchIndex < 1 || matchIndex > m_matchCount) return {};
  if (groupIndex < 1 || groupIndex >= m_matches->stride / 2) return {};
  return m_matches->Slice(matchIndex - 1, groupIndex);
}

int RegexMatcher::SubMatchCount() const {
  if (!m_matches || m_matchCount == 0) return 0;
  return m_matches->stride / 2 - 1;
}

}  // namespace marrowfin::text
