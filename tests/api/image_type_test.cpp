#include "api/image_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marrowfin::api {
namespace {

text::Text Detect(const std::string& bytes) {
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  return DetectImageType(data);
}

TEST(DetectImageTypeTest, SignatureTable) {
  struct Case {
    std::string bytes;
    const char* expected;
  } cases[] = {
      {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), "jpg"},
      {"\xFF\xD8", "jpg"},
      {std::string("\x00\x00\x02\x00\x00\x00\x00\x00", 8), "tga"},
      {std::string("\x00\x00\x10\x00\x00", 5), "tga"},
      {"GIF89a\x01\x00", "gif"},
      {"GIF87a", "gif"},
      {"\x89PNG\r\n\x1A\n", "png"},
      {"BM\x36\x00", "bmp"},
      {"\x0A\x05\x01\x08", "pcx"},
      {"\x0A", "pcx"},
      {std::string("MM\x00*", 4), "tiff"},
      {std::string("II*\x00", 4), "tiff"},
      {std::string("\x00\x00\x01\x00\x01\x00\x20\x20\x10\x00", 10), "ico"},
      {std::string("\x00\x00\x02\x00\x01\x00\x20\x20", 8), "cur"},
      {"FORM\x00\x00\x01\x00ILBM", "iff"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 ", "ani"},
      {"RIFF\x24\x00\x00\x00WAVE", "ani"},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.bytes), c.expected) << c.expected;
}

TEST(DetectImageTypeTest, UnknownContentGivesHexPrefixAndJpg) {
  struct Case {
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"", ".JPG"},
      {"<html><body>404</body></html>", "3C68746D6C.JPG"},
      // An icon header with two images is no one-image icon.
      {std::string("\x00\x00\x01\x00\x02\x00\x20\x20", 8), "0000010002.JPG"},
      // Shorter than a row's signature: the whole hex text must equal it, so no partial match.
      {"\xFF", "FF.JPG"},
      {"GIF", "474946.JPG"},
      {std::string("\x00\x00\x02\x00", 4), "00000200.JPG"},
      {"GIF88a", "4749463838.JPG"},
      // Only the start counts.
      {"x\xFF\xD8", "78FFD8.JPG"},
      {"\x0B\x0A", "0B0A.JPG"},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.bytes), c.expected) << c.expected;
}

TEST(DetectImageTypeTest, RowsAreTriedInOrder) {
  // 00 00 02 00 00 ... is a TGA even when the rest would fit nothing else; 00 00 02 00 01 00 20 20
  // is no TGA (fifth byte) but a cursor.
  EXPECT_EQ(Detect(std::string("\x00\x00\x02\x00\x00\x00\x20\x20", 8)), "tga");
  EXPECT_EQ(Detect(std::string("\x00\x00\x02\x00\x01\x00\x20\x20", 8)), "cur");
  // "0A" is tested before the tiff rows and wins over any later bytes.
  EXPECT_EQ(Detect("\x0AMM"), "pcx");
}

TEST(CarriesPictureSignatureTest, OnlyTheWholeSignatureOfAShownFormatCounts) {
  const std::string bmpHeader =
      std::string("BM\x36\x00\x0C\x00\x00\x00\x00\x00\x36\x00\x00\x00", 14);
  struct Case {
    std::string bytes;
    bool picture;
  } cases[] = {
      {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), true},
      {"\x89PNG\r\n\x1A\nrest", true},
      {"GIF87a", true},
      {"GIF89a\x01\x00", true},
      {bmpHeader + std::string("\x28\x00\x00\x00", 4), true},
      {bmpHeader + std::string("\x7C\x00\x00\x00", 4), true},
      {std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), true},
      {std::string("II*\x00", 4), true},
      {std::string("MM\x00*", 4), true},
      // What the type probe takes on its first bytes alone.
      {"\xFF\xD8", false},
      {"\x89PNG\r\n", false},
      {"GIF88a", false},
      {"BM\x36\x00", false},
      {bmpHeader + std::string("\x29\x00\x00\x00", 4), false},
      {std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), false},
      {"MM", false},
      {"", false},
      {"<html><body>404</body></html>", false},
      {"\x0A\x05\x01\x08", false},  // PCX: no format the sellers' tools show
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> data(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(CarriesPictureSignature(data), c.picture) << Detect(c.bytes);
  }
}

}  // namespace
}  // namespace marrowfin::api
