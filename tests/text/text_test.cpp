/*
 * Checks the GBK-aware string helpers of text.h, which search, cut, split, trim, fold case, parse
 * numbers, replace, encode, hash and format times. The rule these tests keep checking is that a
 * byte from 0x81 to 0xFE followed by another byte is one two-byte character. A search or edit may
 * begin only at the start of a character, and only ASCII letters that begin a character fold.
 * Positions are one-based, with -1 for not found. Table tests pin the edge cases, and a seeded
 * random test compares Find, FindLast and ReplaceAll against slow reference scans defined here.
 */
#include "text/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "text/gbk.h"

namespace marrowfin::text {
namespace {

// GBK text of a UTF-8 test literal.
Text G(std::string_view utf8) { return Utf8ToGbk(utf8); }

// 圽 is 88 5C in GBK: its second byte is a backslash.
const std::string kBackslashTrail = "\x88\x5C";
// 丄 is 81 41: its second byte is "A".
const std::string kLetterTrail = "\x81\x41";

// One row for Find or FindLast: from is the one-based start, and expected is the one-based hit or
// -1. FindLast rows ignore from.
struct FindCase {
  std::string text;
  std::string needle;
  int from;
  bool ignoreCase;
  int expected;
};

TEST(FindTest, Table) {
  // A from below 1 starts at the first byte, and a from past the end finds nothing: 0 and -5 both
  // give 3, while 7 gives -1.
  const std::vector<FindCase> cases = {
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 7, false, -1},
      {"abcabc", "c", 0, false, 3},
      {"abcabc", "c", -5, false, 3},
      {"abcabc", "d", 1, false, -1},
      {"abc", "abcd", 1, false, -1},
      {"", "a", 1, false, -1},
      // empty needle: literally 1 while the searched part is not empty
      {"abc", "", 1, false, 1},
      {"abc", "", 3, false, 1},
      {"abc", "", 4, false, -1},
      {"", "", 1, false, -1},
      // a match never starts on the second byte of a two-byte character
      {"ab" + kBackslashTrail, "\\", 1, false, -1},
      {"ab" + kBackslashTrail + "\\", "\\", 1, false, 5},
      {kBackslashTrail + "x" + kBackslashTrail + "\\", "\\", 1, false, 6},
      {"\xB0\xA1\xA1\xA1", "\xA1\xA1", 1, false, 3},
      {"\xB0\xA1\xA1", "\xA1\xA1", 1, false, -1},
      // ASCII letters fold, and nothing else does
      {"Hello World", "WORLD", 1, true, 7},
      {"Hello World", "WORLD", 1, false, -1},
      {"Hello World", "wOrLd", 8, true, -1},
      {"xHREF=\"", "href=\"", 1, true, 2},
      {G("ａ"), G("Ａ"), 1, true, -1},
      {kLetterTrail, "a", 1, true, -1},
      {kLetterTrail + "a", "A", 1, true, 3},
      {"aAaA", "AA", 2, true, 2},
      {G("价格：12元"), G("：12"), 1, false, 5},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(Find(c.text, c.needle, c.from, c.ignoreCase), c.expected)
        << "text=" << c.text << " needle=" << c.needle << " from=" << c.from
        << " ignoreCase=" << c.ignoreCase;
  }
}

TEST(FindTest, ManyCandidatesOnTrailBytesStillFindTheRealMatch) {
  // Each 0x5C in front is the second byte of a character; only the last one is a backslash.
  std::string text;
  for (int i = 0; i < 10000; ++i) text += kBackslashTrail;
  text += "\\";
  // 10000 two-byte characters fill 20000 bytes, so the real backslash sits at position 20001.
  EXPECT_EQ(Find(text, "\\"), 20001);
  EXPECT_EQ(FindLast(text, "\\"), 20001);
  EXPECT_EQ(Find(text, "\\", 1, true), 20001);
}

// Bytes in one character at i: two for a first byte 0x81..0xFE, else one.
size_t ReferenceStep(const std::string& text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  return b >= 0x81 && b <= 0xFE ? 2 : 1;
}

// The plain character-stepping scan, as slow as it is obvious: a letter folds only where it
// begins a character of the needle.
int ReferenceFind(const std::string& text, const std::string& needle, int from, bool ignoreCase) {
  // Lowers A to Z only, by adding 32.
  auto fold = [](unsigned char b) {
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
  };
  // A from below 1 starts at byte 0; any other from starts at byte from-1.
  for (size_t i = from < 1 ? 0 : static_cast<size_t>(from) - 1; i < text.size();) {
    // A needle that would run past the end of the text cannot match at i.
    bool match = i + needle.size() <= text.size();
    // Steps by needle characters, so only the first byte of each needle character is compared with
    // folding; the second byte of a two-byte needle character is compared exactly just below.
    for (size_t k = 0; match && k < needle.size(); k += ReferenceStep(needle, k)) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      const auto n = static_cast<unsigned char>(needle[k]);
      match = ignoreCase ? fold(t) == fold(n) : t == n;
      if (match && ReferenceStep(needle, k) == 2 && k + 1 < needle.size()) {
        match = text[i + k + 1] == needle[k + 1];
      }
    }
    // Converts the zero-based index back to a one-based position.
    if (match) return static_cast<int>(i) + 1;
    // Advancing by whole text characters keeps i on character starts, so no match can begin inside
    // a two-byte character.
    i += ReferenceStep(text, i);
  }
  return -1;
}

// Visits every character start and keeps the last one where the needle matches the same-length
// slice found there. A slice cut short at the end is rejected by the length check in
// ReferenceFind.
int ReferenceFindLast(const std::string& text, const std::string& needle, bool ignoreCase) {
  int last = -1;
  for (size_t i = 0; i < text.size();) {
    if (ReferenceFind(text.substr(i, needle.size()), needle, 1, ignoreCase) == 1) {
      last = static_cast<int>(i) + 1;
    }
    i += ReferenceStep(text, i);
  }
  return last;
}

// Finds the next match in the rest of the text, copies what comes before it plus to, and resumes
// after the matched bytes, so matches never overlap. It is called only with non-empty needles,
// since the random test draws lengths 1 to 3.
std::string ReferenceReplace(const std::string& text, const std::string& from,
                             const std::string& to, bool ignoreCase) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    int p = ReferenceFind(text.substr(i), from, 1, ignoreCase);
    if (p == -1) break;
    out += text.substr(i, static_cast<size_t>(p) - 1) + to;
    i += static_cast<size_t>(p) - 1 + from.size();
  }
  return out + text.substr(std::min(i, text.size()));
}

TEST(FindTest, AgreesWithThePlainScanOnRandomTexts) {
  // Bytes chosen to make lead bytes, second bytes that look like ASCII, and letter cases meet.
  const std::string alphabet = "aA\\\x81\xA1\xB0\x5C\"<\x80\xFF";
  // A fixed seed draws the same 3000 cases on every run, so any failure can be reproduced.
  std::mt19937 random(12345);
  auto pick = [&](size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    // Texts are 0 to 39 bytes and needles 1 to 3. Starts range from 0 to 7, so starts below 1 and
    // starts past short texts both occur.
    std::string text = pick(random() % 40);
    std::string needle = pick(1 + random() % 3);
    int from = static_cast<int>(random() % 8);
    bool ignoreCase = random() % 2 == 0;
    // ASSERT stops at the first disagreement, and the message percent-encodes the bytes so that
    // non-ASCII input prints readably.
    ASSERT_EQ(Find(text, needle, from, ignoreCase), ReferenceFind(text, needle, from, ignoreCase))
        << PercentEncodeAll(text) << " " << PercentEncodeAll(needle) << " " << from;
    ASSERT_EQ(FindLast(text, needle, ignoreCase), ReferenceFindLast(text, needle, ignoreCase))
        << PercentEncodeAll(text) << " " << PercentEncodeAll(needle);
    ASSERT_EQ(ReplaceAll(text, needle, "#", ignoreCase),
              ReferenceReplace(text, needle, "#", ignoreCase))
        << PercentEncodeAll(text) << " " << PercentEncodeAll(needle);
  }
}

TEST(FindLastTest, Table) {
  // "aaa" searched for "aa" gives 2, the last start where the needle fits, which overlaps the
  // earlier hit. An empty needle gives 1 on non-empty text. The 0x5C inside the two-byte character
  // is skipped, so only position 1 counts.
  const std::vector<FindCase> cases = {
      {"abcabc", "bc", 1, false, 5},
      {"aaa", "aa", 1, false, 2},
      {"abcabc", "x", 1, false, -1},
      {"", "x", 1, false, -1},
      {"abc", "", 1, false, 1},
      {"", "", 1, false, -1},
      {"\\" + kBackslashTrail, "\\", 1, false, 1},
      {"aBc ABC", "abc", 1, true, 5},
      {"aBc ABC", "abc", 1, false, -1},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindLast(c.text, c.needle, c.ignoreCase), c.expected)
        << "text=" << c.text << " needle=" << c.needle;
  }
}

TEST(CutTest, LeftRightMid) {
  // A count below 1 gives empty text, and a count past the length gives the whole text.
  EXPECT_EQ(Left("abcdef", 2), "ab");
  EXPECT_EQ(Left("abcdef", 0), "");
  EXPECT_EQ(Left("abcdef", -1), "");
  EXPECT_EQ(Left("abcdef", 6), "abcdef");
  EXPECT_EQ(Left("abcdef", 99), "abcdef");
  EXPECT_EQ(Right("abcdef", 2), "ef");
  EXPECT_EQ(Right("abcdef", 0), "");
  EXPECT_EQ(Right("abcdef", -3), "");
  EXPECT_EQ(Right("abcdef", 99), "abcdef");
  // Mid takes a one-based start and a length, so Mid("abcdef", 2, 3) is bytes 2 to 4. A length
  // past the end is cut short, and a start of 0 or past the end gives empty text.
  EXPECT_EQ(Mid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Mid("abcdef", 5, 10), "ef");
  EXPECT_EQ(Mid("abcdef", 6, 1), "f");
  EXPECT_EQ(Mid("abcdef", 7, 1), "");
  EXPECT_EQ(Mid("abcdef", 0, 2), "");
  EXPECT_EQ(Mid("abcdef", 2, 0), "");
  EXPECT_EQ(Mid("", 1, 1), "");
}

TEST(SpaceTest, TrimRemoveSpacesIsBlank) {
  // When A1 A1 forms one whole character it is the full-width space. Trim and RemoveSpaces treat
  // it like an ASCII space but leave tab, CR and LF alone.
  const std::string fw = "\xA1\xA1";
  struct Case {
    std::string text;
    std::string trimmed;
    std::string removed;
  };
  // In the second-to-last byte row, B0 A1 is one character and the two pairs of A1 after it are
  // spaces, so only the first two bytes remain.
  const std::vector<Case> cases = {
      {fw + "abc", "abc", "abc"},
      {"\tabc", "\tabc", "\tabc"},
      {" a b ", "a b", "ab"},
      {fw + " " + G("中") + fw + G("文") + " " + fw, G("中") + fw + G("文"), G("中文")},
      {"\r\nabc\n", "\r\nabc\n", "\r\nabc\n"},
      // A1 A1 made of a character's second byte and a lone A1 is not a space
      {"\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
      {"\xB0\xA1\xA1\xA1" + fw, "\xB0\xA1", "\xB0\xA1"},
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(RemoveSpaces(c.text), c.removed) << c.text;
    // IsBlank is true exactly when removing spaces leaves nothing.
    EXPECT_EQ(IsBlank(c.text), c.removed.empty()) << c.text;
  }
}

TEST(ToUpperTest, LettersOnlyAndNeverSecondBytes) {
  EXPECT_EQ(ToUpper("abc-XyZ 09"), "ABC-XYZ 09");
  // 81 61 is one character; its second byte stays "a"
  EXPECT_EQ(ToUpper("\x81\x61"
                    "a"),
            "\x81\x61"
            "A");
  // The full-width ａ is not ASCII and stays as it is; only b is raised.
  EXPECT_EQ(ToUpper(G("ａ中b")), G("ａ中B"));
}

TEST(SplitTest, Table) {
  struct Case {
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
  };
  // A trailing separator adds no empty piece, but a leading one does. An empty text gives no
  // pieces, and an empty separator leaves the text whole.
  const std::vector<Case> cases = {
      {"a||b||c", "||", {"a", "b", "c"}},
      {"a||||b", "||", {"a", "", "b"}},
      {"a||b||", "||", {"a", "b"}},
      {"||a", "||", {"", "a"}},
      {"abc", "||", {"abc"}},
      {"", "||", {}},
      {"abc", "", {"abc"}},
      {"x\r\ny\r\n\r\nz", "\r\n", {"x", "y", "", "z"}},
      {"a" + kBackslashTrail + "\\b", "\\", {"a" + kBackslashTrail, "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.text, c.separator), c.pieces) << c.text;
  }
}

TEST(NumberTest, ToNumber) {
  struct Case {
    std::string text;
    double expected;
  };
  // Reads a leading decimal number after whitespace and stops at the first other character, giving
  // 0 when there is none. Full-width digits, signs and points count as their ASCII forms. The hex,
  // inf and NaN inputs, a lone sign and a lone point all give 0.
  const std::vector<Case> cases = {
      {"12.5abc", 12.5},
      {"  -3", -3},
      {"\t\n7.25", 7.25},
      {"abc", 0},
      {"", 0},
      {"1e3", 1000},
      {".5", 0.5},
      {G("１２３"), 123},
      {G("－４．５"), -4.5},
      {G("＋７元"), 7},
      {G("１２.5"), 12.5},
      {G("元12"), 0},
      {"-.5", -0.5},
      {"0x1A", 0},
      {"-0x1A", 0},
      {"inf", 0},
      {"NaN", 0},
      {"+", 0},
      {".", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ToNumber(c.text), c.expected) << c.text;
}

TEST(NumberTest, ToInt) {
  struct Case {
    std::string text;
    int expected;
  };
  // 3.9 loses its fraction, and values out of range clamp to INT_MAX or INT_MIN.
  const std::vector<Case> cases = {
      {"42abc", 42},
      {" -7", -7},
      {"3.9", 3},
      {"x1", 0},
      {"", 0},
      {"+15", 15},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {G("４２"), 42},
      {G("－５"), -5},
  };
  for (const Case& c : cases) EXPECT_EQ(ToInt(c.text), c.expected) << c.text;
}

TEST(ReplaceAllTest, Table) {
  struct Case {
    std::string text;
    std::string from;
    std::string to;
    bool ignoreCase;
    std::string expected;
  };
  // Matches are taken left to right and never overlap, so "aaa" with "aa" becomes "xa". An empty
  // from leaves the text unchanged.
  const std::vector<Case> cases = {
      {"a&lt;b&lt;", "&lt;", "<", false, "a<b<"},
      {"a&LT;b&lt;", "&lt;", "<", true, "a<b<"},
      {"a&LT;b&lt;", "&lt;", "<", false, "a&LT;b<"},
      {"aaaa", "aa", "b", false, "bb"},
      {"aaa", "aa", "x", false, "xa"},
      {"a\"b", "\"", "\"\"", false, "a\"\"b"},
      {"abc", "", "x", false, "abc"},
      {"", "a", "x", false, ""},
      {"abc", "abc", "", false, ""},
      {"line\r\n", "\r", "", false, "line\n"},
      {kBackslashTrail + "\\", "\\", "/", false, kBackslashTrail + "/"},
      {kLetterTrail + "a", "A", "b", true, kLetterTrail + "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to, c.ignoreCase), c.expected) << c.text;
    // Within a bound of the result's own size the same; one byte less, nothing.
    EXPECT_EQ(ReplaceAllWithin(c.text, c.from, c.to, c.expected.size(), c.ignoreCase), c.expected);
    if (!c.expected.empty()) {
      EXPECT_EQ(ReplaceAllWithin(c.text, c.from, c.to, c.expected.size() - 1, c.ignoreCase),
                std::nullopt)
          << c.text;
    }
  }
  // The bound is the result's: a text over it that shrinks below it is fine, one that stays is not.
  EXPECT_EQ(ReplaceAllWithin("abcdef", "cdef", "", 2), "ab");
  // The result "abcdef" needs 6 bytes, which is more than the bound of 5.
  EXPECT_EQ(ReplaceAllWithin("abcdef", "x", "y", 5), std::nullopt);
}

// ---- character boundaries: 0x80 and 0xFF stand alone --------------------------------------------

// Code page 936 writes the euro sign as the single byte 0x80; two-byte characters begin with 0x81
// to 0xFE. A primitive that took 0x80 for a first byte would join it to the byte after it.
TEST(CharacterBoundaryTest, TheEuroSignAndFFAreCharactersOfTheirOwn) {
  // Each case wraps its call in a lambda so that one table can mix functions with different return
  // types, all turned into Text for comparison.
  const std::string euro = "\x80";
  ASSERT_EQ(G("€"), euro);
  struct Case {
    const char* what;
    std::function<Text()> run;
    Text expected;
  };
  // Taken as one byte, 0x80 or 0xFF leaves the searched byte free at position 2. Taken as a first
  // byte, it would swallow that byte as its second and hide it.
  const std::vector<Case> cases = {
      // a search finds what follows the single byte
      {"Find after 0x80", [&] { return std::to_string(Find(euro + "|", "|")); }, "2"},
      {"Find after 0xFF", [] { return std::to_string(Find("\xFF|", "|")); }, "2"},
      {"FindLast after 0x80", [&] { return std::to_string(FindLast("|" + euro + "|", "|")); }, "3"},
      {"case-insensitive Find after 0x80",
       [&] { return std::to_string(Find(euro + "A", "a", 1, true)); }, "2"},
      // a list-file separator after a title ending in the euro sign
      {"Split at || after 0x80", [&] { return Split("T" + euro + "||1||p", "||")[1]; }, "1"},
      // an item page's title ending in the euro sign
      {"TextBetween ends before </title>",
       [&] { return TextBetween("<title>T" + euro + "</title>", "<title>", "</title>"); },
       "T" + euro},
      // the folder-name cleaning removes the "/" after it
      {"ReplaceAll after 0x80", [&] { return ReplaceAll("a" + euro + "/b", "/", ""); },
       "a" + euro + "b"},
      {"Trim a space after 0x80", [&] { return Trim(euro + " "); }, euro},
      {"Trim a full-width space after 0x80", [&] { return Trim(euro + "\xA1\xA1"); }, euro},
      {"RemoveSpaces after 0x80", [&] { return RemoveSpaces(euro + " a"); }, euro + "a"},
      {"ToUpper after 0x80", [&] { return ToUpper(euro + "a"); }, euro + "A"},
      // 0x80 as the second byte of a real two-byte character still belongs to it
      {"0x80 as a second byte", [] { return std::to_string(Find("\x81\x80|", "|")); }, "3"},
      {"0x80 as a second byte before a lead byte",
       [] { return std::to_string(Find("\x81\x80\xB0\xA1|", "|")); }, "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(CharacterBoundaryTest, CharacterLengthCountsTwoOnlyFromAFirstByteWithASecond) {
  struct Case {
    std::string text;
    std::size_t at;
    std::size_t length;
  };
  // The result is 2 only for a byte from 0x81 to 0xFE that has a byte after it. 0xFF, 0x80, 0x7F
  // and a first byte at the end of the text all count 1.
  const std::vector<Case> cases = {
      {"\x80"
       "a",
       0, 1},
      {"\xFF\xA1", 0, 1},
      {"\x81\x40", 0, 2},
      {"\xFE\xFE", 0, 2},
      {"\x81\x80", 0, 2},
      {"a\x81", 1, 1},
      {"ab", 1, 1},
      {"\x7F\x81", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharacterLength(c.text, c.at), c.length) << PercentEncodeAll(c.text) << " " << c.at;
  }
}

TEST(CharacterBoundaryTest, WholeCharactersWhenNoFirstByteEndsTheText) {
  // The result is false only when the text ends in a first byte with no second; 0x80 or 0xFF alone
  // are whole.
  const std::pair<std::string, bool> cases[] = {
      {"", true},          {"ab", true},     {"\x81\x40", true},
      {"a\x81\x7C", true}, {"a\x81", false}, {"\x81\x40\xFE", false},
      {"\x80", true},      {"\xFF", true},
  };
  for (const auto& [text, whole] : cases)
    EXPECT_EQ(WholeCharacters(text), whole) << PercentEncodeAll(text);
}

// ---- letter case: only ASCII letters that begin a character fold --------------------------------

TEST(CaseFoldTest, SecondBytesNeverFold) {
  // 乤 is 81 61 and 丄 is 81 41: they differ only in the letter case of their second byte.
  const std::string upper = G("丄");
  const std::string lower = G("乤");
  ASSERT_EQ(upper, "\x81\x41");
  ASSERT_EQ(lower, "\x81\x61");
  // Every row is checked with both Find and FindLast, so each row has at most one hit, giving both
  // the same answer.
  const std::vector<FindCase> finds = {
      // second bytes compared exactly
      {lower, upper, 1, true, -1},
      {upper, lower, 1, true, -1},
      {"x" + lower + "y", "X" + upper + "Y", 1, true, -1},
      {lower + upper, upper, 1, true, 3},
      // the letters around them still fold
      {"A" + upper + "b", "a" + upper + "B", 1, true, 1},
      {lower + "Q", lower + "q", 1, true, 1},
      // a letter of the needle never matches a second byte
      {upper, "a", 1, true, -1},
      {lower + "A", "A", 1, true, 3},
  };
  for (const FindCase& c : finds) {
    EXPECT_EQ(Find(c.text, c.needle, c.from, c.ignoreCase), c.expected)
        << PercentEncodeAll(c.text) << " " << PercentEncodeAll(c.needle);
    EXPECT_EQ(FindLast(c.text, c.needle, c.ignoreCase), c.expected)
        << PercentEncodeAll(c.text) << " " << PercentEncodeAll(c.needle);
  }
  struct ReplaceCase {
    std::string text;
    std::string from;
    std::string expected;
  };
  // Replacement matches only where the second bytes agree exactly: "Ab" plus lower matches "aB"
  // plus lower, but not "aB" plus upper.
  const std::vector<ReplaceCase> replaces = {
      {lower, upper, lower},
      {lower + upper + lower, upper, lower + "#" + lower},
      {"Ab" + lower, "aB" + lower, "#"},
      {"Ab" + lower, "aB" + upper, "Ab" + lower},
  };
  for (const ReplaceCase& c : replaces) {
    EXPECT_EQ(ReplaceAll(c.text, c.from, "#", true), c.expected) << PercentEncodeAll(c.text);
  }
}

TEST(TextBetweenTest, MarkersAndCase) {
  const std::string page = "<html><span class=\"price\">12</span></html>";
  EXPECT_EQ(TextBetween(page, "<span class=\"price\">", "</span>"), "12");
  // Case is ignored by default, and passing true as the fourth argument makes the comparison
  // exact.
  EXPECT_EQ(TextBetween(page, "<SPAN CLASS=\"PRICE\">", "</SPAN>"), "12");
  EXPECT_EQ(TextBetween(page, "<SPAN CLASS=\"PRICE\">", "</SPAN>", true), "");
  // "#引号" in a marker stands for a double quote
  EXPECT_EQ(TextBetween(page, G("class=#引号price#引号>"), "<"), "12");
  EXPECT_EQ(TextBetween("value=\"77\"", G("value=#引号"), G("#引号")), "77");
  // the end marker must follow the start marker
  EXPECT_EQ(TextBetween("end ... start", "start", "end"), "");
  EXPECT_EQ(TextBetween("abc", "x", "c"), "");
  EXPECT_EQ(TextBetween("", "a", "b"), "");
  // an empty start marker matches at position 1
  EXPECT_EQ(TextBetween("a=1&b=2", "", "&"), "a=1");
  // If no end marker is found the result is empty, even though the start marker matched.
  EXPECT_EQ(TextBetween("a=1", "", "&"), "");
  EXPECT_EQ(TextBetween(" 12 ", "", "x"), "");
  // not trimmed
  EXPECT_EQ(TextBetween("[ 12 ]", "[", "]"), " 12 ");
}

TEST(SliceBetweenTest, EmptyMarkerRules) {
  struct Case {
    std::string source;
    std::string start;
    std::string end;
    std::string expected;
  };
  // Case counts here, so the upper-case header does not match. An empty end marker takes the rest
  // after the start marker, an empty start takes from the beginning up to the end marker, and a
  // missing end marker gives empty text.
  const std::vector<Case> cases = {
      {"Set-Cookie: a=b; path=/", "=", ";", "b"},
      {"Set-Cookie: a=b", "=", ";", ""},
      {"Set-Cookie: a=b; path=/", "Set-Cookie:", ";", " a=b"},
      {"SET-COOKIE: a=b;", "Set-Cookie:", ";", ""},
      {"key=value", "=", "", "value"},
      {"key=value", "#", "", ""},
      {"ab;cd", "", ";", "ab"},
      {"abcd", "", ";", ""},
      {"x;a=1;", "a=", ";", "1"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SliceBetween(c.source, c.start, c.end), c.expected)
        << c.source << " | " << c.start << " | " << c.end;
  }
}

TEST(CutTest, TextLeftOfAndRightOfLast) {
  // TextLeftOf cuts before the first match and gives empty text when there is none.
  EXPECT_EQ(TextLeftOf("name.jpg.png", "."), "name");
  EXPECT_EQ(TextLeftOf("name", "."), "");
  EXPECT_EQ(TextLeftOf("abXcd", "x", true), "ab");
  EXPECT_EQ(TextLeftOf("abXcd", "x"), "");
  // TextRightOfLast cuts after the last match, and gives empty text when there is no match or the
  // match ends the text.
  EXPECT_EQ(TextRightOfLast("a/b/c", "/"), "c");
  EXPECT_EQ(TextRightOfLast("a--b--cd", "--"), "cd");
  EXPECT_EQ(TextRightOfLast("abc", "/"), "");
  EXPECT_EQ(TextRightOfLast("a/b/", "/"), "");
  EXPECT_EQ(TextRightOfLast("aXbxc", "X", true), "c");
  // The 0x5C inside the two-byte character is not a separator, so the cut comes after the real
  // backslash that follows C:.
  EXPECT_EQ(TextRightOfLast("C:\\dir" + kBackslashTrail + "name", "\\"),
            "dir" + kBackslashTrail + "name");
}

TEST(BytesTest, PageTextAndConversions) {
  const Bytes page = {'a', 0, 'b', 0, 0};
  // PageText turns each NUL byte into a space, so the length stays the same.
  EXPECT_EQ(PageText(page), "a b  ");
  EXPECT_EQ(PageText(Bytes{}), "");
  // Giving the length explicitly keeps the inner NUL, which ToBytes and ToString then carry
  // through.
  const std::string withNul("x\0y", 3);
  EXPECT_EQ(ToBytes(withNul), (Bytes{'x', 0, 'y'}));
  EXPECT_EQ(ToString(ToBytes(withNul)), withNul);
}

TEST(PercentEncodeAllTest, EveryByte) {
  EXPECT_EQ(PercentEncodeAll("abc"), "%61%62%63");
  EXPECT_EQ(PercentEncodeAll(""), "");
  EXPECT_EQ(PercentEncodeAll(std::string("\0\xFF\n", 3)), "%00%FF%0A");
  EXPECT_EQ(PercentEncodeAll(G("中")), "%D6%D0");
}

TEST(AnsiToUtf16BytesTest, TerminatedLittleEndian) {
  // The output is little-endian UTF-16 code units followed by a two-byte zero terminator, so an
  // empty input gives just the terminator.
  EXPECT_EQ(AnsiToUtf16Bytes("A"), (Bytes{0x41, 0, 0, 0}));
  EXPECT_EQ(AnsiToUtf16Bytes(""), (Bytes{0, 0}));
  EXPECT_EQ(AnsiToUtf16Bytes(G("中a")), (Bytes{0x2D, 0x4E, 0x61, 0, 0, 0}));
}

TEST(Md5HexTest, Rfc1321VectorsAndShortForm) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : vectors) {
    EXPECT_EQ(Md5Hex(input), digest) << input;
    // The short form is the middle 16 hex digits, characters 9 to 24 of the full digest.
    EXPECT_EQ(Md5Hex(input, true), digest.substr(8, 16)) << input;
  }
  // every byte counts, NUL included
  EXPECT_NE(Md5Hex(std::string("a\0b", 3)), Md5Hex("a"));
}

// Sets TZ for the life of the object.
class ScopedTimeZone {
 public:
  // Saves any existing TZ before overwriting it, and calls tzset so the C library reads the new
  // zone.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    m_hadOld = old != nullptr;
    if (m_hadOld) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts back the old TZ, or removes TZ if there was none, so later tests see the original zone.
  ~ScopedTimeZone() {
    if (m_hadOld) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool m_hadOld = false;
  std::string m_old;
};

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST(TimestampTextTest, SecondsAndMillisecondsAgree) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string before = TimestampText(true);
    // A millisecond stamp taken between two equal second stamps must start with those same ten
    // digits.
    std::string ms = TimestampText(false);
    std::string after = TimestampText(true);
    ASSERT_EQ(before.size(), 10u);
    ASSERT_EQ(ms.size(), 13u);
    ASSERT_TRUE(AllDigits(before));
    ASSERT_TRUE(AllDigits(ms));
    if (before != after) continue;  // crossed a second boundary: take them again
    EXPECT_EQ(ms.substr(0, 10), before);
    return;
  }
  FAIL() << "never got two readings in the same second";
}

TEST(TimestampTextTest, CountsLocalTimeFromEightOClock) {
  {
    // On a clock running in UTC+8 the stamp is the Unix time.
    ScopedTimeZone zone("CST-8");
    // Reading time() before and after the call allows for the clock ticking over during it.
    long long before = time(nullptr);
    long long stamp = std::stoll(TimestampText(true));
    long long after = time(nullptr);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
  {
    // In UTC the local time is eight hours behind UTC+8.
    ScopedTimeZone zone("UTC0");
    long long before = time(nullptr);
    long long stamp = std::stoll(TimestampText(true));
    long long after = time(nullptr);
    // In UTC the stamp trails Unix time by 8 * 3600 = 28800 seconds.
    EXPECT_GE(stamp, before - 8 * 3600);
    EXPECT_LE(stamp, after - 8 * 3600);
  }
}

TEST(TimestampTextTest, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own set, so no locking is needed. The test checks that concurrent
  // calls all return well-formed 13-character stamps.
  std::vector<std::set<std::string>> seen(4);
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 500; ++i) seen[static_cast<std::size_t>(t)].insert(TimestampText());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& stamps : seen) {
    ASSERT_FALSE(stamps.empty());
    for (const std::string& s : stamps) EXPECT_EQ(s.size(), 13u) << s;
  }
}

TEST(DateTimeTextTest, ZeroPartsAreLeftOut) {
  struct Case {
    int hour;
    int minute;
    int second;
    const char* expected;
  };
  // Zero parts are dropped only from the end, so a zero minute goes when the second is also zero
  // and all zero leaves only the date. A zero before a non-zero part is kept, as in 0时0分7秒.
  const std::vector<Case> cases = {
      {9, 5, 7, "2014年4月3日9时5分7秒"},     {9, 5, 0, "2014年4月3日9时5分"},
      {9, 0, 0, "2014年4月3日9时"},           {0, 0, 0, "2014年4月3日"},
      {0, 5, 0, "2014年4月3日0时5分"},        {0, 0, 7, "2014年4月3日0时0分7秒"},
      {23, 0, 59, "2014年4月3日23时0分59秒"},
  };
  for (const Case& c : cases) {
    std::tm time{};
    time.tm_year = 2014 - 1900;
    // tm_mon counts from 0, so 3 is April and 11 is December, and tm_year counts from 1900.
    time.tm_mon = 3;
    time.tm_mday = 3;
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    EXPECT_EQ(DateTimeText(time), G(c.expected)) << c.expected;
  }
  std::tm december{};
  december.tm_year = 2024 - 1900;
  december.tm_mon = 11;
  december.tm_mday = 31;
  december.tm_hour = 12;
  EXPECT_EQ(DateTimeText(december), G("2024年12月31日12时"));
}

TEST(DateTimeTextTest, LogLineOfNow) {
  time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The year from localtime_r of the current time is the prefix the log line is expected to start
  // with.
  std::string prefix = std::to_string(local.tm_year + 1900) + G("年");
  std::string line = LogLine(G("开始下载"));
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  EXPECT_NE(line.find(G("日")), std::string::npos);
  ASSERT_GE(line.size(), 2u);
  // The line ends with CRLF, directly after the message.
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  EXPECT_NE(line.find(G("开始下载") + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace marrowfin::text
