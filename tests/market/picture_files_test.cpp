/*
 * Tests the checksums and picture makers of market/picture_files by taking their output apart
 * again. CRC-32 and Adler-32 are checked against standard check values. JPEG, PNG and GIF files
 * are parsed byte by byte, and a JPEG is decoded back to its gray shade. WalkPicture follows each
 * format's block structure as a reader would, naming the blocks or reporting "broken". The padding
 * test relies on it: PadPicture must reach the requested size and keep the header bytes, and the
 * walk must find only the tiny file's own blocks plus whole filler blocks.
 */
#include "market/picture_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace marrowfin::market {
namespace {

// Reads four bytes as a big-endian value, the byte order PNG uses for lengths, sizes and CRCs.
// Each byte goes through unsigned char first, so a byte such as 0x89 is not sign-extended before
// the shift. There is no bounds check, so at + 3 must lie inside bytes.
std::uint32_t Be32(const std::string& bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Empty input gives CRC-32 0, and Adler-32 gives 1 because its first sum starts at 1 and its
// second at 0.
TEST(PictureFilesTest, ChecksumsMatchTheirKnownValues) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926U);
  EXPECT_EQ(Crc32(""), 0U);
  EXPECT_EQ(Adler32("Wikipedia"), 0x11E60398U);
  EXPECT_EQ(Adler32(""), 1U);
}

// Reads the entropy-coded block back: DC code "0", the category's bits, end-of-block "0".
int DecodeJpegShade(const std::string& jpeg) {
  // 2 + 2 + 1 + 16 skips the DHT marker, its length, the class/id byte and the sixteen code-length
  // counts, landing on the first symbol, which is read as the DC category.
  const std::size_t dht = jpeg.find("\xFF\xC4", 0, 2);
  const int category = static_cast<unsigned char>(jpeg[dht + 2 + 2 + 1 + 16]);
  const std::size_t sos = jpeg.find("\xFF\xDA", 0, 2);
  // The scan data starts after the SOS marker and its 8-byte one-component header (length 2, count
  // 1, component 2, spectral/approximation 3). It stops 2 bytes short of the end, dropping EOI.
  std::string data = jpeg.substr(sos + 2 + 8, jpeg.size() - (sos + 2 + 8) - 2);
  std::string unstuffed;
  // In entropy data every 0xFF must be followed by a stuffed 0x00, which is dropped here; a bare
  // 0xFF fails the test.
  for (std::size_t i = 0; i < data.size(); ++i) {
    unstuffed.push_back(data[i]);
    if (static_cast<unsigned char>(data[i]) == 0xFF) {
      EXPECT_LT(i + 1, data.size());
      EXPECT_EQ(data[i + 1], '\0') << "unstuffed 0xFF in entropy data";
      ++i;
    }
  }
  std::size_t bit = 0;
  // Yields bits most significant first, as JPEG packs them.
  auto next = [&] {
    const int value = (static_cast<unsigned char>(unstuffed[bit / 8]) >> (7 - bit % 8)) & 1;
    ++bit;
    return value;
  };
  EXPECT_EQ(next(), 0);
  int value = 0;
  for (int i = 0; i < category; ++i) value = value * 2 + next();
  // A leading 0 bit marks a negative difference: subtract 2^category - 1. For gray 0, category 8
  // carries bits 01111111 = 127, and 127 - 255 = -128, so the function returns 0.
  if (category > 0 && value < (1 << (category - 1))) value -= (1 << category) - 1;
  // The end-of-block code, so the block has no AC coefficients.
  EXPECT_EQ(next(), 0);
  return 128 + value;
}

TEST(PictureFilesTest, JpegIsABaselineFileThatDecodesToItsShade) {
  // The shades cover both ends and the category change on each side of 128, where 128 itself needs
  // category 0 and no bits.
  for (int gray : {0, 1, 64, 127, 128, 129, 200, 254, 255}) {
    const std::string jpeg = MakeJpeg(static_cast<std::uint8_t>(gray));
    ASSERT_GT(jpeg.size(), 20U);
    // SOI followed by APP0; bytes 4-5 are the segment length, and JFIF with its zero byte follows.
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
  // Each chunk is length 4 + type 4 + data + CRC 4, which is 12 bytes plus the data; the CRC
  // covers the type and the data.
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
  // zlib requires CMF*256 + FLG to be a multiple of 31.
  EXPECT_EQ((static_cast<unsigned char>(idat[0]) * 256 + static_cast<unsigned char>(idat[1])) % 31,
            0);
  // Block header 1 means this is the final block and it is stored (type 00).
  EXPECT_EQ(idat[2], '\x01');
  // Skips 2 zlib bytes, 1 block header, LEN and NLEN (7 bytes) and drops the 4-byte Adler-32 at
  // the end, 11 in all; this only holds with one stored block.
  const std::string rows = idat.substr(7, idat.size() - 11);
  // Each of the 3 rows is a filter byte plus 5 pixels of 3 bytes, so 3 * 16 = 48 bytes.
  ASSERT_EQ(rows.size(), 3U * (1 + 5 * 3));
  EXPECT_EQ(rows.substr(0, 4), std::string("\0\x0A\x14\x1E", 4));
  EXPECT_EQ(Be32(idat, idat.size() - 4), Adler32(rows));
}

TEST(PictureFilesTest, LargePngSplitsItsDataIntoStoredBlocks) {
  const std::string png = MakePng(256, 256, 1, 2, 3);
  // IDAT follows the 8-byte signature and the 25-byte IHDR chunk, so its length sits at 33 and its
  // type at 37.
  const std::uint32_t length = Be32(png, 33);
  ASSERT_EQ(png.substr(37, 4), "IDAT");
  // 256 * 769 = 196864 bytes need ceil(196864 / 65535) = 4 stored blocks, so the expected length
  // is 2 + 20 + 196864 + 4 = 196890.
  const std::size_t rows = 256U * (1 + 256 * 3);
  // Two header bytes, five bytes per block, the rows, four checksum bytes.
  EXPECT_EQ(length, 2 + 5 * ((rows + 65534) / 65535) + rows + 4);
}

TEST(PictureFilesTest, GifIsAOnePixelGif89a) {
  const std::string gif = MakeGif(255, 0, 128);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  // The global color table starts after the 6-byte signature and the 7-byte screen descriptor; its
  // first entry is the pixel's color.
  EXPECT_EQ(gif.substr(13, 3), std::string("\xFF\x00\x80", 3));
  EXPECT_EQ(gif.back(), '\x3B');
  EXPECT_EQ(gif.size(), 35U);
}

// Walks a file block by block as a reader does, skipping what it is told to skip; returns the
// blocks' names in order ("COM", "fiLl", "comment", ...), or a text starting with "broken" where
// the file does not hold together.
std::string WalkPicture(const std::string& file) {
  std::string names;
  auto byte = [&file](std::size_t at) { return std::size_t{static_cast<unsigned char>(file[at])}; };
  if (file.compare(0, 2, "\xFF\xD8") == 0) {
    // Marker segments up to the scan, each by its length; the scan data runs to EOI.
    std::size_t at = 2;
    // Each segment is 0xFF, a marker byte and a big-endian length that counts itself but not the
    // marker, hence 2 + length. Walking stops at SOS.
    while (at + 4 <= file.size() && byte(at) == 0xFF) {
      const std::size_t marker = byte(at + 1);
      names += marker == 0xFE ? "COM " : marker == 0xDA ? "SOS " : "seg ";
      if (marker == 0xDA) {
        // The scan data is not parsed; only EOI at the very end is checked.
        return file.compare(file.size() - 2, 2, "\xFF\xD9") == 0 ? names : "broken end";
      }
      at += 2 + (byte(at + 2) << 8 | byte(at + 3));
    }
    return "broken at " + std::to_string(at);
  }
  if (file.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
      const std::uint32_t length = Be32(file, at);
      if (at + 12 + length > file.size()) return "broken length";
      if (Be32(file, at + 8 + length) != Crc32(file.substr(at + 4, 4 + length))) {
        return "broken checksum";
      }
      names += file.substr(at + 4, 4) + " ";
      at += 12 + length;
    }
    return at == file.size() ? names : "broken end";
  }
  if (file.compare(0, 6, "GIF89a") == 0) {
    // Byte 10 holds the packed fields. With bit 0x80 set, a global table of 3 * 2^(n+1) bytes
    // follows the 13 header bytes, where n is the low three bits; n = 0 gives 6 bytes.
    std::size_t at = 13 + (byte(10) & 0x80 ? 3u << ((byte(10) & 7) + 1) : 0);
    // Each sub-block is a length byte plus that many bytes, and a zero length byte ends the chain;
    // at ends just past that zero byte.
    auto skipSubBlocks = [&] {
      while (at < file.size() && byte(at) != 0) at += 1 + byte(at);
      ++at;
    };
    while (at < file.size()) {
      // The trailer counts only as the last byte of the file.
      if (byte(at) == 0x3B) return at + 1 == file.size() ? names + "end" : "broken end";
      if (byte(at) == 0x21) {
        // 0x21 opens an extension, and label 0xFE marks a comment; at += 2 skips the introducer
        // and the label.
        names += byte(at + 1) == 0xFE ? "comment " : "extension ";
        at += 2;
        skipSubBlocks();
      } else if (byte(at) == 0x2C) {
        names += "image ";
        // The image separator and its descriptor take 10 bytes, and the LZW code size takes one
        // more.
        at += 10 + 1;  // descriptor, then the LZW code size
        skipSubBlocks();
      } else {
        return "broken at " + std::to_string(at);
      }
    }
    return "broken without trailer";
  }
  return "broken: unknown type";
}

TEST(PictureFilesTest, PaddingReachesTheSizeAndKeepsEachFormatWhole) {
  const struct {
    const char* what;
    std::string file;
    std::string blocks;  // the tiny file's blocks; padded, the filler joins them
    std::string filler;
    // The JPEG header is 20 bytes (SOI plus an 18-byte APP0), the PNG header 33 bytes (signature
    // plus IHDR), and the GIF header 19 bytes (13 plus a 6-byte table).
    std::size_t headerBytes;  // what comes before the filler, unchanged
  } formats[] = {
      {"jpeg", MakeJpeg(77), "seg seg seg seg seg SOS ", "COM ", 20},
      {"png", MakePng(16, 16, 1, 2, 3), "IHDR IDAT IEND ", "fiLl ", 33},
      {"gif", MakeGif(9, 8, 7), "image end", "comment ", 19},
  };
  for (const auto& format : formats) {
    ASSERT_EQ(WalkPicture(format.file), format.blocks) << format.what;
    const std::size_t tiny = format.file.size();
    // Just enough for a filler, a KB, exactly one and just over one full JPEG segment, one and
    // just over one full GIF sub-block, and large pictures.
    for (const std::size_t size :
         {tiny + 12, tiny + 13, std::size_t{1024}, tiny + 65537, tiny + 65538, tiny + 65540,
          tiny + 3 + 256, tiny + 3 + 257, std::size_t{100 * 1024}, std::size_t{3'000'000}}) {
      SCOPED_TRACE(::testing::Message() << format.what << " padded to " << size);
      const std::string padded = PadPicture(format.file, size);
      EXPECT_EQ(padded.size(), size);
      // PaddedSize must predict the result length without building the file.
      EXPECT_EQ(PaddedSize(tiny, size), size);
      EXPECT_EQ(padded.substr(0, format.headerBytes), format.file.substr(0, format.headerBytes));
      const std::string blocks = WalkPicture(padded);
      EXPECT_EQ(blocks.rfind("broken", 0), std::string::npos) << blocks;
      // The filler is all the walk finds beyond the tiny file's own blocks.
      std::string own = blocks;
      // Removes every filler name, so what remains must equal the tiny file's blocks: padding adds
      // whole blocks and nothing else.
      for (std::size_t at; (at = own.find(format.filler)) != std::string::npos;) {
        own.erase(at, format.filler.size());
      }
      EXPECT_EQ(own, format.blocks);
      EXPECT_NE(blocks, format.blocks) << "no filler";
    }
    // A target at or below the file size, or one too small for a filler block, returns the file
    // unchanged.
    for (const std::size_t size : {std::size_t{0}, tiny, tiny + 11}) {
      EXPECT_EQ(PadPicture(format.file, size), format.file) << format.what << " to " << size;
      EXPECT_EQ(PaddedSize(tiny, size), tiny);
    }
  }
  // Filler segments must leave DHT and the scan readable.
  EXPECT_EQ(DecodeJpegShade(PadPicture(MakeJpeg(77), 4096)), 77);
}

}  // namespace
}  // namespace marrowfin::market
