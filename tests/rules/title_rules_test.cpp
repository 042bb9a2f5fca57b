/*
 * Checks ApplyTitleRules case by case: replacements run in their listed order, then prefix and
 * suffix wrap the title, and with cutToLimit only the body is shortened, by whole GBK characters,
 * so the whole fits kTaobaoTitleLimit. A sweep over title lengths checks the cut at every
 * boundary. A last test shows the replacements stopping once the title would grow past its bound,
 * with the outgrew flag reporting it.
 */
#include "rules/title_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/gbk.h"

namespace marrowfin::rules {
namespace {

using text::Text;

TEST(TitleRulesTest, ReplacementsPrefixSuffixAndCut) {
  struct Case {
    const char* name;
    TitleRules rules;
    Text title;
    Text expected;
  };
  const Text sixty(60, 'a');
  // In the body-cut case the expected title is 8 bytes of prefix, 6 of 连衣裙, 60 - 16 = 44 letters
  // and 2 of suffix: 60 bytes. In the cleaning case each of *<>?| becomes a space, &amp; a space
  // and &apos; an apostrophe, as the expected text shows.
  const Case cases[] = {
      {"defaults change nothing", {}, GBK(" 原样 标题* "), GBK(" 原样 标题* ")},
      {"in order, each on the result of the one before",
       {{{GBK("正品"), GBK("好货")}, {GBK("好货"), GBK("精品")}}, "", "", false},
       GBK("正品T恤"),
       GBK("精品T恤")},
      {"an empty replacement deletes the word",
       {{{GBK("最便宜"), ""}, {GBK("第一"), ""}}, "", "", false},
       GBK("最便宜第一女装"),
       GBK("女装")},
      {"prefix and suffix",
       {{}, GBK("【包邮】"), GBK("-新款"), false},
       GBK("女装"),
       GBK("【包邮】女装-新款")},
      {"short titles are not cut", {{}, "P", "S", true}, "body", "PbodyS"},
      {"the body is cut, prefix and suffix stay whole",
       {{}, GBK("【包邮】"), GBK("新"), true},
       GBK("连衣裙") + sixty,
       GBK("【包邮】连衣裙") + Text(60 - 8 - 6 - 2, 'a') + GBK("新")},
      {"the cut never splits a character",
       {{}, "x", "", true},
       Text(58, 'a') + GBK("裙裙"),
       "x" + Text(58, 'a')},
      {"a prefix longer than the limit empties the body only",
       {{}, Text(70, 'p'), "", true},
       "body",
       Text(70, 'p')},
      {"the cleaning runs again: rules cannot bring back what it removes",
       {{{"A", "*<>?|"}}, "&amp;", "&apos;", false},
       "xAx",
       " x     x'"},
      {"deleting everything gives an empty title",
       {{{GBK("货"), ""}}, "", "", false},
       GBK("货货"),
       ""},
      {"a one-byte 0x80 character is cut like any other",
       {{}, "", "", true},
       Text(59, 'a') + "\x80" + "b",
       Text(59, 'a') + "\x80"},
  };
  // In the 0x80 case, 59 letters plus 0x80 plus b make 61 bytes; 0x80 counts as a one-byte
  // character, so the cut keeps 60 bytes and drops only b.
  for (const Case& c : cases) EXPECT_EQ(ApplyTitleRules(c.rules, c.title), c.expected) << c.name;
}

TEST(TitleRulesTest, CutResultFitsTheLimitForEveryLength) {
  TitleRules rules;
  rules.prefix = GBK("前");
  rules.suffix = GBK("后");
  rules.cutToLimit = true;
  for (int length = 0; length < 90; ++length) {
    Text title;
    // Every third character is a letter and the rest are two-byte 中, so across lengths 0 to 89 the
    // limit falls both between characters and inside a two-byte one.
    for (int i = 0; i < length; ++i) title += i % 3 == 0 ? Text("a") : GBK("中");
    const Text result = ApplyTitleRules(rules, title);
    EXPECT_LE(result.size(), kTaobaoTitleLimit) << length;
    EXPECT_EQ(result.substr(0, 2), GBK("前"));
    EXPECT_EQ(result.substr(result.size() - 2), GBK("后"));
    // Reading by characters from the start lands exactly on the suffix.
    std::size_t at = 2;
    while (at < result.size() - 2) at += static_cast<unsigned char>(result[at]) >= 0x81 ? 2u : 1u;
    EXPECT_EQ(at, result.size() - 2) << length;
  }
}

TEST(TitleRulesTest, ReplacementsStopWhereTheTitleWouldOutgrowItsBound) {
  TitleRules rules;
  rules.replacements.push_back({"x", "[x]"});
  // Each rule doubles the title: 40 of them would make it a terabyte.
  for (int i = 0; i < 40; ++i) rules.replacements.push_back({"A", "AA"});
  // Placed after the doublings, so a B left unchanged shows that the stop skips every later rule,
  // not only the one that overflowed.
  rules.replacements.push_back({"B", "C"});
  rules.suffix = GBK("后");

  bool outgrew = false;
  const Text result = ApplyTitleRules(rules, "xAB", &outgrew);
  // The suffix is still added after the stop, as the expected text shows.
  EXPECT_TRUE(outgrew);
  // Applied up to the last that fitted: 2^11 A after the eleventh doubling, no later rule.
  EXPECT_EQ(result, "[x]" + Text(2048, 'A') + "B" + GBK("后"));

  // A title that stays within the bound takes every rule.
  rules.replacements.resize(4);
  outgrew = false;
  // One [x] rule and three doublings: 2^3 = 8 A.
  EXPECT_EQ(ApplyTitleRules(rules, "xAB", &outgrew), "[x]AAAAAAAAB" + GBK("后"));
  EXPECT_FALSE(outgrew);
}

}  // namespace
}  // namespace marrowfin::rules
