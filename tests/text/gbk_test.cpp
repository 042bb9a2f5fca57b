/*
 * Tests the conversions of text/gbk.h between UTF-8 or UTF-16 and GBK bytes: known pairs in both
 * directions, round trips of mixed text, one '?' for anything that cannot be mapped or decoded,
 * reuse of a caller's output string, output that outgrows any first size guess, path conversion,
 * the caching GBK macro, and concurrent calls from several threads.
 */
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace marrowfin::text {
namespace {

TEST(GbkTest, KnownBytes) {
  struct Case {
    std::string utf8;
    std::string gbk;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc\r\n", "abc\r\n"},
      {"中", "\xD6\xD0"},
      {"啊", "\xB0\xA1"},
      {"　", "\xA1\xA1"},            // full-width space
      {"１Ａ", "\xA3\xB1\xA3\xC1"},  // full-width digit and letter
      {"€", "\x80"},                 // the one-byte euro sign of code page 936
      {"圽", "\x88\x5C"},            // second byte is a backslash
      {"\xEE\x80\x80", "\xAA\xA1"},  // U+E000, first code of the user-defined area
      {"\xEE\x93\x85", "\xFE\xFE"},  // U+E4C5, user-defined area
  };
  // Each pair is checked in both directions, so these mappings must be reversible.
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.utf8;
  }
}

TEST(GbkTest, RoundTripsMixedText) {
  const std::string utf8 = "宝贝标题 Title-123 ￥45.00（包邮）【正品】\r\n第二行";
  std::string gbk = Utf8ToGbk(utf8);
  // Common Chinese characters take two bytes in GBK but three in UTF-8, so the GBK form is
  // shorter.
  EXPECT_LT(gbk.size(), utf8.size());
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf16ToGbk(GbkToUtf16(gbk)), gbk);
  EXPECT_EQ(GbkToUtf16(gbk),
            std::u16string(u"宝贝标题 Title-123 ￥45.00（包邮）【正品】\r\n第二行"));
}

TEST(GbkTest, UnmappableAndMalformedBecomeQuestionMarks) {
  // The four-byte sequence becomes a single '?', not one per byte.
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80"
                      "b"),
            "a?b");                 // emoji
  EXPECT_EQ(Utf8ToGbk("한"), "?");  // Hangul is not in GBK
  EXPECT_EQ(Utf8ToGbk("a\xFF"
                      "b"),
            "a?b");                           // not UTF-8
  EXPECT_EQ(Utf16ToGbk(u"x\xD800y"), "x?y");  // lone surrogate
  // A two-byte character cut off after its first byte at the end of the input.
  EXPECT_EQ(GbkToUtf8("ab\x81"), "ab?");      // lead byte at the end
  EXPECT_EQ(GbkToUtf16("\x81"), u"?");
}

TEST(GbkTest, OutputBuffersAreReusedAndReplaced) {
  std::string out = "left over from before, much longer than the result";
  // The output overload replaces the old content rather than appending to it, even when the old
  // content is longer.
  Utf8ToGbk("中文", out);
  EXPECT_EQ(out, "\xD6\xD0\xCE\xC4");
  GbkToUtf8("\xD6\xD0", out);
  EXPECT_EQ(out, "中");
  Utf8ToGbk("", out);
  EXPECT_EQ(out, "");
}

TEST(GbkTest, LargeInputsGrowTheOutput) {
  // 0x80 is one GBK byte but three UTF-8 bytes: more than any first guess of the size.
  std::string euros(300000, '\x80');
  std::string utf8 = GbkToUtf8(euros);
  ASSERT_EQ(utf8.size(), euros.size() * 3);
  EXPECT_EQ(Utf8ToGbk(utf8), euros);
  std::string chinese;
  // 100000 repeats of a four-byte pair give 400000 bytes.
  for (int i = 0; i < 100000; ++i) chinese += "\xD6\xD0\xCE\xC4";
  EXPECT_EQ(Utf8ToGbk(GbkToUtf8(chinese)), chinese);
}

TEST(GbkTest, Utf16LeBytes) {
  EXPECT_EQ(GbkToUtf16LeBytes("A\xD6\xD0"), std::string("A\0\x2D\x4E", 4));
  EXPECT_EQ(GbkToUtf16LeBytes(""), "");
}

TEST(GbkTest, PathsAreUtf8WithSlashes) {
  // The character whose second byte is a backslash must survive; only the real separators become
  // slashes.
  std::filesystem::path path = GbkToPath(Utf8ToGbk("C:\\数据\\圽\\aliT1.csv"));
  EXPECT_EQ(path.string(), "C:/数据/圽/aliT1.csv");
  EXPECT_EQ(PathToGbk(std::filesystem::path("/tmp/数据包.csv")), Utf8ToGbk("/tmp/数据包.csv"));
}

// GBK converts its literal once and returns a reference to the kept result. Two passes through the
// same macro use must return the same address.
TEST(GbkTest, MacroConvertsOnce) {
  const std::string& first = GBK("生成数据包");
  const std::string* again = nullptr;
  for (int i = 0; i < 2; ++i) {
    const std::string& same = GBK("提示");
    if (again != nullptr) {
      EXPECT_EQ(again, &same);
    }
    again = &same;
  }
  EXPECT_EQ(first, Utf8ToGbk("生成数据包"));
  EXPECT_EQ(*again, "\xCC\xE1\xCA\xBE");
}

TEST(GbkTest, ThreadsConvertAtOnce) {
  const std::string utf8 = "并发转换测试 concurrent";
  const std::string gbk = Utf8ToGbk(utf8);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  // Four threads, each with its own output string and its own failure counter, so the threads
  // share only the conversion code.
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      std::string out;
      for (int i = 0; i < 2000; ++i) {
        Utf8ToGbk(utf8, out);
        if (out != gbk || GbkToUtf8(out) != utf8) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace marrowfin::text
