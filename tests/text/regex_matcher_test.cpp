/*
 * Checks RegexMatcher, which compiles a JScript-style pattern with Create, runs it over GBK text
 * with Execute, and keeps the match list for one-based MatchText and SubMatch lookups. The three
 * flags after the pattern in Create default to ignore case, multiline and global, and the tests
 * switch each one off in turn. A failed or repeated Create empties the pattern and the list. A
 * failed Execute clears the groups. Replace works on its own without touching the stored list.
 * Copies share the compiled pattern and the list they saw.
 */
#include "text/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/gbk.h"

namespace marrowfin::text {
namespace {

// Collects match texts 1 to MatchCount(), which are the valid indices, in order.
std::vector<Text> AllMatches(const RegexMatcher& matcher) {
  std::vector<Text> texts;
  for (int i = 1; i <= matcher.MatchCount(); ++i) texts.push_back(matcher.MatchText(i));
  return texts;
}

TEST(RegexMatcherTest, DefaultOptionsIgnoreCaseAndFindAll) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("jpg"));
  EXPECT_EQ(matcher.MatchCount(), 0);
  // Execute returns the number of matches and also stores them, so MatchCount reads the same
  // number back.
  EXPECT_EQ(matcher.Execute("a.JPG b.jpg c.png"), 2);
  EXPECT_EQ(matcher.MatchCount(), 2);
  EXPECT_EQ(AllMatches(matcher), (std::vector<Text>{"JPG", "jpg"}));
}

TEST(RegexMatcherTest, OptionsSwitchedOff) {
  RegexMatcher caseSensitive;
  ASSERT_TRUE(caseSensitive.Create("jpg", false));
  EXPECT_EQ(caseSensitive.Execute("a.JPG b.jpg"), 1);
  EXPECT_EQ(caseSensitive.MatchText(1), "jpg");

  RegexMatcher firstOnly;
  ASSERT_TRUE(firstOnly.Create("\\d+", true, true, false));
  EXPECT_EQ(firstOnly.Execute("12 34 56"), 1);
  EXPECT_EQ(firstOnly.MatchText(1), "12");

  RegexMatcher singleLine;
  // With multiline off, ^ and $ anchor only at the ends of the whole text, so a two-line text
  // gives no match.
  ASSERT_TRUE(singleLine.Create("^\\w+$", true, false));
  EXPECT_EQ(singleLine.Execute("one\ntwo"), 0);
  EXPECT_EQ(singleLine.Execute("one"), 1);
  // Without multiline "$" is the very end only, as in JScript (not before a final line feed).
  EXPECT_EQ(singleLine.Execute("one\n"), 0);
}

TEST(RegexMatcherTest, GroupsByOneBasedIndex) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("src=\"([^\"]+)\\.(jpg|gif)\""));
  // Ignore case lets src in the pattern match SRC, and the group texts keep the case of the input.
  ASSERT_EQ(matcher.Execute("<img src=\"a/b.jpg\"><IMG SRC=\"c.GIF\">"), 2);
  EXPECT_EQ(matcher.SubMatchCount(), 2);
  EXPECT_EQ(matcher.SubMatch(1, 1), "a/b");
  EXPECT_EQ(matcher.SubMatch(1, 2), "jpg");
  EXPECT_EQ(matcher.SubMatch(2, 1), "c");
  EXPECT_EQ(matcher.SubMatch(2, 2), "GIF");
  EXPECT_EQ(matcher.MatchText(2), "SRC=\"c.GIF\"");
}

TEST(RegexMatcherTest, OutOfRangeIndicesAndUnsetGroupsGiveEmptyText) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("(a)|(b)"));
  ASSERT_EQ(matcher.Execute("b"), 1);
  EXPECT_EQ(matcher.SubMatch(1, 1), "");  // took no part in the match
  EXPECT_EQ(matcher.SubMatch(1, 2), "b");
  // Match indices outside 1 to MatchCount and group indices outside 1 to SubMatchCount, zero and
  // negatives included, all give empty text instead of failing.
  for (auto [match, group] : {std::pair{0, 1}, {2, 1}, {-1, 1}, {1, 0}, {1, 3}, {1, -1}}) {
    EXPECT_EQ(matcher.SubMatch(match, group), "") << match << "," << group;
  }
  EXPECT_EQ(matcher.MatchText(0), "");
  EXPECT_EQ(matcher.MatchText(2), "");
}

TEST(RegexMatcherTest, NoMatchLeavesNoGroups) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("(x)(y)"));
  ASSERT_EQ(matcher.Execute("xy"), 1);
  EXPECT_EQ(matcher.SubMatchCount(), 2);
  // A failed Execute drops the previous match list, so the group count falls back to zero.
  EXPECT_EQ(matcher.Execute("abc"), 0);
  EXPECT_EQ(matcher.SubMatchCount(), 0);
  EXPECT_EQ(matcher.MatchText(1), "");
}

TEST(RegexMatcherTest, CjkClassMatchesEachChineseCharacterOnce) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("[\\u4e00-\\u9fa5]"));
  // Full-width punctuation, letters and digits lie outside the class.
  Text text = GBK("价格：12元，包邮abc【新】");
  // The six characters 价 格 元 包 邮 新 give a count of 6.
  ASSERT_EQ(matcher.Execute(text), 6);
  std::vector<Text> expected = {GBK("价"), GBK("格"), GBK("元"), GBK("包"), GBK("邮"), GBK("新")};
  EXPECT_EQ(AllMatches(matcher), expected);
}

TEST(RegexMatcherTest, GbkPatternMatchesGbkText) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create(GBK("价格：(\\d+)元")));
  // GetPattern returns the pattern exactly as it was given, still in GBK.
  EXPECT_EQ(matcher.GetPattern(), GBK("价格：(\\d+)元"));
  ASSERT_EQ(matcher.Execute(GBK("价格：35元 价格：7元")), 2);
  EXPECT_EQ(matcher.SubMatch(2, 1), "7");
  // MatchText covers the whole match, including the Chinese literals around the group.
  EXPECT_EQ(matcher.MatchText(1), GBK("价格：35元"));
}

TEST(RegexMatcherTest, DotStopsAtLineBreaks) {
  struct Case {
    const char* text;
    int count;
  } cases[] = {
      {"axb", 1}, {"a\nb", 0}, {"a\rb", 0}, {"a\tb", 1}, {"a\vb", 1}, {"a\fb", 1}, {"a b", 1},
  };
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("a.b"));
  // Only \n and \r count as line breaks for the dot; tab, vertical tab, form feed and space are
  // all matched.
  for (const Case& c : cases) EXPECT_EQ(matcher.Execute(c.text), c.count) << c.text;
}

TEST(RegexMatcherTest, AnchorsMatchPerLine) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("^\\w+$"));
  // \n, \r\n and \r each end a line for the anchors, which gives four whole-line matches.
  ASSERT_EQ(matcher.Execute("one\ntwo\r\nthree\rfour"), 4);
  EXPECT_EQ(AllMatches(matcher), (std::vector<Text>{"one", "two", "three", "four"}));
}

TEST(RegexMatcherTest, LazyQuantifierTakesTheShortestMatch) {
  RegexMatcher lazy;
  ASSERT_TRUE(lazy.Create("<b>(.*?)</b>"));
  ASSERT_EQ(lazy.Execute("<b>x</b> and <b>y</b>"), 2);
  EXPECT_EQ(lazy.SubMatch(1, 1), "x");
  EXPECT_EQ(lazy.SubMatch(2, 1), "y");

  RegexMatcher greedy;
  ASSERT_TRUE(greedy.Create("<b>(.*)</b>"));
  // A greedy .* runs on to the last </b>, so a single match takes in both tags.
  ASSERT_EQ(greedy.Execute("<b>x</b> and <b>y</b>"), 1);
  EXPECT_EQ(greedy.SubMatch(1, 1), "x</b> and <b>y");
}

TEST(RegexMatcherTest, EmptyMatchesAdvanceOneCharacter) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("x*"));
  // As JScript's "axb".match(/x*/g): "", "x", "", "".
  ASSERT_EQ(matcher.Execute("axb"), 4);
  // The trace is an empty match before a, then x, then an empty match before b where x ended, then
  // an empty match at the end.
  EXPECT_EQ(AllMatches(matcher), (std::vector<Text>{"", "x", "", ""}));
  // An empty text still yields one empty match, and two GBK characters yield three, so the step
  // after an empty match is a whole character, not a byte.
  EXPECT_EQ(matcher.Execute(""), 1);
  EXPECT_EQ(matcher.Execute(GBK("中文")), 3);
}

TEST(RegexMatcherTest, JscriptEscapes) {
  struct Case {
    const char* pattern;
    const char* text;
    int count;
  } cases[] = {
      {"\\u0041", "a A", 2},   // \uXXXX, case folded
      {"\\x41", "A", 1},       // \xXX
      {"[^]", "a\nb", 3},      // any character, line feed included
      {"[]", "abc", 0},        // matches nothing
      {"(a)?b\\1c", "bc", 1},  // a group that took no part matches empty
  };
  for (const Case& c : cases) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(c.pattern)) << c.pattern;
    EXPECT_EQ(matcher.Execute(c.text), c.count) << c.pattern;
  }
}

TEST(RegexMatcherTest, InvalidPatternLeavesMatcherEmpty) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("a"));
  ASSERT_EQ(matcher.Execute("aa"), 2);
  // Unbalanced parentheses, an open class, a reversed bound and a leading quantifier each fail.
  // Every failure leaves the matcher as if it had never been created: no pattern, no matches, and
  // Replace returns the text unchanged.
  for (const char* pattern : {"(", "a)", "[a", "a{2,1}", "*a"}) {
    EXPECT_FALSE(matcher.Create(pattern)) << pattern;
    EXPECT_EQ(matcher.GetPattern(), "");
    EXPECT_EQ(matcher.MatchCount(), 0);
    EXPECT_EQ(matcher.Execute("aa"), 0);
    EXPECT_EQ(matcher.Replace("aa", "b"), "aa");
  }
}

TEST(RegexMatcherTest, EmptyMatcher) {
  RegexMatcher matcher;
  EXPECT_EQ(matcher.GetPattern(), "");
  EXPECT_EQ(matcher.Execute("abc"), 0);
  EXPECT_EQ(matcher.MatchText(1), "");
  EXPECT_EQ(matcher.SubMatchCount(), 0);
}

TEST(RegexMatcherTest, SecondCreateDropsTheMatchList) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("(a)"));
  ASSERT_EQ(matcher.Execute("aaa"), 3);
  // A successful second Create also discards the list built by the first pattern.
  ASSERT_TRUE(matcher.Create("(b)"));
  EXPECT_EQ(matcher.GetPattern(), "(b)");
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.MatchText(1), "");
  EXPECT_EQ(matcher.SubMatch(1, 1), "");
  EXPECT_EQ(matcher.SubMatchCount(), 0);
  EXPECT_EQ(matcher.Execute("aaa"), 0);
}

TEST(RegexMatcherTest, CopiesAreShallow) {
  RegexMatcher original;
  ASSERT_TRUE(original.Create("(\\d)"));
  ASSERT_EQ(original.Execute("1 2"), 2);

  // Copy construction brings over both the pattern and the current match list.
  RegexMatcher copy(original);
  EXPECT_EQ(copy.GetPattern(), "(\\d)");
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.SubMatch(2, 1), "2");

  // A new Execute replaces the original's list only; the copy keeps the one it shared.
  ASSERT_EQ(original.Execute("7"), 1);
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.MatchText(1), "1");
  EXPECT_EQ(original.MatchText(1), "7");

  // The compiled pattern stays shared and alive with the copy.
  RegexMatcher assigned;
  // Assignment takes the same shared state, and creating new patterns in copy and original
  // afterwards must not change it.
  assigned = copy;
  ASSERT_TRUE(copy.Create("x"));
  ASSERT_TRUE(original.Create("y"));
  EXPECT_EQ(assigned.GetPattern(), "(\\d)");
  EXPECT_EQ(assigned.SubMatch(1, 1), "1");
  // The shared compiled pattern still runs for the assigned object.
  EXPECT_EQ(assigned.Execute("3 4 5"), 3);
}

TEST(RegexMatcherTest, ReplaceSubstitutionsAsJscript) {
  struct Case {
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"$2@$1", "b@a d@c"},
      {"[$&]", "[a@b] [c@d]"},
      {"$$1", "$1 $1"},
      {"$3$0", "$3$0 $3$0"},  // no such group: as written
      {"$10", "a0 c0"},       // two digits name no group: one digit and a literal "0"
      {"$01", "a c"},
      {"<$`>", "<> <a@b >"},
      {"<$'>", "< c@d> <>"},
      {"x$", "x$ x$"},
      {"", " "},
  };
  RegexMatcher matcher;
  // Each case replaces in "a@b c@d", whose two matches have groups a,b and c,d. $$ is a literal $,
  // $& is the match, and $` and $' are the text before and after it, so $` is "a@b " for the
  // second match.
  ASSERT_TRUE(matcher.Create("(\\w)@(\\w)"));
  for (const Case& c : cases) {
    EXPECT_EQ(matcher.Replace("a@b c@d", c.replacement), c.expected) << c.replacement;
  }
}

TEST(RegexMatcherTest, ReplaceTwoDigitGroupsAndNonGlobal) {
  RegexMatcher eleven;
  ASSERT_TRUE(eleven.Create("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"));
  // With eleven groups, $11 and $10 are read as two-digit group numbers: k, then j, then a from
  // $1.
  EXPECT_EQ(eleven.Replace("-abcdefghijk-", "$11$10$1"), "-kja-");

  RegexMatcher firstOnly;
  ASSERT_TRUE(firstOnly.Create("o", true, true, false));
  // With global off, only the first o is replaced.
  EXPECT_EQ(firstOnly.Replace("foo", "0"), "f0o");

  RegexMatcher chinese;
  ASSERT_TRUE(chinese.Create("[\\u4e00-\\u9fa5]+"));
  // Execute on x leaves an empty list, and the Replace calls that follow must leave it empty.
  ASSERT_EQ(chinese.Execute("x"), 0);
  EXPECT_EQ(chinese.Replace(GBK("a中文b"), "<$&>"), GBK("a<中文>b"));
  EXPECT_EQ(chinese.Replace("a", "x"), "a");
  EXPECT_EQ(chinese.Replace("", "x"), "");
  EXPECT_EQ(chinese.MatchCount(), 0);  // Replace leaves the match list alone

  RegexMatcher empty;
  ASSERT_TRUE(empty.Create("x*"));
  // Empty matches insert the replacement at each position: before a, in place of x, before b after
  // the x, and at the end.
  EXPECT_EQ(empty.Replace("axb", "-"), "-a--b-");
}

}  // namespace
}  // namespace marrowfin::text
