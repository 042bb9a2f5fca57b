#include "market/picture_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace marrowfin::market {
namespace {

std::uint32_t Be32(const std::string& bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

TEST(PictureFilesTest, ChecksumsMatchTheirKnownValues) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926U);
  EXPECT_EQ(Crc32(""), 0U);
  EXPECT_EQ(Adler32("Wikipedia"), 0x11E60398U);
  EXPECT_EQ(Adler32(""), 1U);
}

// Reads the entropy-coded block back: DC code "0", the category's bits, end-of-block "0".
int DecodeJpegShade(const std::string& jpeg) {
  const std::size_t dht = jpeg.find("\xFF\xC4", 0, 2);
  const int category = static_cast<unsigned char>(jpeg[dht + 2 + 2 + 1 + 16]);
  const std::size_t sos = jpeg.find("\xFF\xDA", 0, 2);
  std::string data = jpeg.substr(sos + 2 + 8, jpeg.size() - (sos + 2 + 8) - 2);
  std::string unstuffed;
  for (std::size_t i = 0; i < data.size(); ++i) {
    unstuffed.push_back(data[i]);
    if (static_cast<unsigned char>(data[i]) == 0xFF) {
      EXPECT_LT(i + 1, data.size());
      EXPECT_EQ(data[i + 1], '\0') << "unstuffed 0xFF in entropy data";
      ++i;
    }
  }
  std::size_t bit = 0;
  auto next = [&] {
    const int value = (static_cast<unsigned char>(unstuffed[bit / 8]) >> (7 - bit % 8)) & 1;
    ++bit;
    return value;
  };
  EXPECT_EQ(next(), 0);
  int value = 0;
  for (int i = 0; i < category; ++i) value = value * 2 + next();
  if (category > 0 && value < (1 << (category - 1))) value -= (1 << category) - 1;
  EXPECT_EQ(next(), 0);
  return 128 + value;
}

TEST(PictureFilesTest, JpegIsABaselineFileThatDecodesToItsShade) {
  for (int gray : {0, 1, 64, 127, 128, 129, 200, 254, 255}) {
    const std::string jpeg = MakeJpeg(static_cast<std::uint8_t>(gray));
    ASSERT_GT(jpeg.size(), 20U);
    EXPECT_EQ(jpeg.substr(0, 4), "\xFF\xD8\xFF\xE0") << gray;
    EXPECT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    EXPECT_NE(jpeg.find("\xFF\xC0", 0, 2), std::string::npos) << "baseline frame";
    EXPECT_EQ(DecodeJpegShade(jpeg), gray);
  }
}

TEST(PictureFilesTest, PngChunksCarryValidChecksumsAndTheWholeImage) {
  const std::string png = MakePng(5, 3, 10, 20, 30);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
  std::size_t at = 8;
  std::string types;
  std::string idat;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = Be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    ASSERT_LE(at + 12 + length, png.size());
    EXPECT_EQ(Be32(png, at + 8 + length), Crc32(png.substr(at + 4, 4 + length))) << type;
    if (type == "IHDR") {
      EXPECT_EQ(Be32(png, at + 8), 5U);
      EXPECT_EQ(Be32(png, at + 12), 3U);
    }
    if (type == "IDAT") idat = png.substr(at + 8, length);
    types += type + " ";
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, "IHDR IDAT IEND ");
  // zlib header, one final stored block, Adler-32 of the rows.
  ASSERT_GE(idat.size(), 11U);
  EXPECT_EQ((static_cast<unsigned char>(idat[0]) * 256 + static_cast<unsigned char>(idat[1])) % 31,
            0);
  EXPECT_EQ(idat[2], '\x01');
  const std::string rows = idat.substr(7, idat.size() - 11);
  ASSERT_EQ(rows.size(), 3U * (1 + 5 * 3));
  EXPECT_EQ(rows.substr(0, 4), std::string("\0\x0A\x14\x1E", 4));
  EXPECT_EQ(Be32(idat, idat.size() - 4), Adler32(rows));
}

TEST(PictureFilesTest, LargePngSplitsItsDataIntoStoredBlocks) {
  const std::string png = MakePng(256, 256, 1, 2, 3);
  const std::uint32_t length = Be32(png, 33);
  ASSERT_EQ(png.substr(37, 4), "IDAT");
  const std::size_t rows = 256U * (1 + 256 * 3);
  // Two header bytes, five bytes per block, the rows, four checksum bytes.
  EXPECT_EQ(length, 2 + 5 * ((rows + 65534) / 65535) + rows + 4);
}

TEST(PictureFilesTest, GifIsAOnePixelGif89a) {
  const std::string gif = MakeGif(255, 0, 128);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(gif.substr(13, 3), std::string("\xFF\x00\x80", 3));
  EXPECT_EQ(gif.back(), '\x3B');
  EXPECT_EQ(gif.size(), 35U);
}

}  // namespace
}  // namespace marrowfin::market
