#pragma once
// RegexMatcher: a pattern compiled with the JScript dialect (PCRE2, 16-bit, UTF mode, "\uXXXX"
// escapes, "." not matching a line feed), run over GBK texts converted to UTF-16; results are
// handed back as GBK by 1-based match and group index.
//
// Thread safety: a RegexMatcher belongs to one thread. Copies share the compiled pattern and the
// match list (a shallow copy), so a copy must stay on the same thread as its original.

#include <memory>
#include <string_view>

#include "text/text.h"

namespace marrowfin::text {

class RegexMatcher {
 public:
  RegexMatcher();
  ~RegexMatcher();
  RegexMatcher(const RegexMatcher&);
  RegexMatcher& operator=(const RegexMatcher&);

  /// Compiles pattern; drops the previous pattern and match list. False when the pattern does
  /// not compile (the matcher is then empty).
  bool Create(std::string_view pattern, bool ignoreCase = true, bool multiline = true,
              bool global = true);
  /// The pattern, or empty when none is compiled.
  Text GetPattern() const;
  /// Runs the pattern over text, keeps the match list and returns matchCount (0 when empty).
  int Execute(std::string_view text);
  /// Replaces the matches in text ("$1".."$9", "$&" in replacement); text unchanged when empty.
  Text Replace(std::string_view text, std::string_view replacement);
  int MatchCount() const;
  /// Text of match matchIndex (1-based); empty outside 1..MatchCount().
  Text MatchText(int matchIndex) const;
  /// Text of group groupIndex of match matchIndex; empty when out of range or not taking part.
  Text SubMatch(int matchIndex, int groupIndex) const;
  /// Number of groups of the pattern when the last Execute matched, else 0.
  int SubMatchCount() const;

 private:
  struct Pattern;
  struct Matches;
  std::shared_ptr<Pattern> m_pattern;
  std::shared_ptr<Matches> m_matches;
  int m_matchCount = 0;
};

}  // namespace marrowfin::text
