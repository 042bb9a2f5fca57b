#include "market/picture_files.h"

#include <algorithm>
#include <array>

namespace marrowfin::market {
namespace {

void PutBe16(std::string& out, unsigned value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

void PutBe32(std::string& out, std::uint32_t value) {
  PutBe16(out, value >> 16);
  PutBe16(out, value & 0xFFFF);
}

void PutLe16(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutBytes(std::string& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<char>(b));
}

// Packs bits most significant first; JPEG pads the last byte with ones and stuffs a zero after
// every 0xFF so that entropy data never looks like a marker.
class JpegBitWriter {
 public:
  void Put(unsigned bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      m_current = static_cast<unsigned>((m_current << 1) | ((bits >> i) & 1U));
      if (++m_filled == 8) Flush();
    }
  }
  std::string Finish() {
    while (m_filled != 0) Put(1, 1);
    return m_out;
  }

 private:
  void Flush() {
    m_out.push_back(static_cast<char>(m_current & 0xFF));
    if ((m_current & 0xFF) == 0xFF) m_out.push_back('\0');
    m_current = 0;
    m_filled = 0;
  }
  std::string m_out;
  unsigned m_current = 0;
  int m_filled = 0;
};

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char b : bytes) {
    crc = kTable[(crc ^ static_cast<unsigned char>(b)) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFU;
}

std::uint32_t Adler32(std::string_view bytes) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char byte : bytes) {
    a = (a + static_cast<unsigned char>(byte)) % 65521U;
    b = (b + a) % 65521U;
  }
  return (b << 16) | a;
}

std::string MakeJpeg(std::uint8_t gray) {
  // One 8 x 8 block whose only coefficient is DC. With a DC quantiser of 8 the block's level is
  // 128 + diff, so the shade is the DC difference itself; every AC is cut short by end-of-block.
  const int diff = static_cast<int>(gray) - 128;
  const unsigned magnitude = static_cast<unsigned>(diff < 0 ? -diff : diff);
  int category = 0;
  while ((1U << category) <= magnitude) ++category;
  unsigned diffBits = 0;
  if (category > 0) {
    diffBits =
        diff >= 0 ? static_cast<unsigned>(diff) : static_cast<unsigned>(diff + (1 << category) - 1);
  }

  std::string out;
  PutBytes(out, {0xFF, 0xD8});
  // JFIF header: version 1.1, no density units, 1:1.
  PutBytes(out, {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
                 0x00, 0x01, 0x00, 0x00});
  // Quantisation table 0: DC 8, every AC 1.
  PutBytes(out, {0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08});
  out.append(63, '\x01');
  // Baseline frame: 8 bits, 8 x 8, one component (id 1, 1x1 sampling, table 0).
  PutBytes(out, {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
  // DC table 0 with the single one-bit code "0" for our category; AC table 0 with the single
  // one-bit code "0" for end-of-block.
  PutBytes(out, {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
  out.append(15, '\0');
  out.push_back(static_cast<char>(category));
  PutBytes(out, {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01});
  out.append(15, '\0');
  out.push_back('\0');
  PutBytes(out, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  JpegBitWriter bits;
  bits.Put(0, 1);
  if (category > 0) bits.Put(diffBits, category);
  bits.Put(0, 1);
  out += bits.Finish();
  PutBytes(out, {0xFF, 0xD9});
  return out;
}

std::string MakePng(int width, int height, std::uint8_t red, std::uint8_t green,
                    std::uint8_t blue) {
  width = std::clamp(width, 1, 256);
  height = std::clamp(height, 1, 256);
  auto chunk = [](std::string& out, std::string_view type, const std::string& data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed += data;
    out += typed;
    PutBe32(out, Crc32(typed));
  };

  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter type None
    for (int x = 0; x < width; ++x) {
      raw.push_back(static_cast<char>(red));
      raw.push_back(static_cast<char>(green));
      raw.push_back(static_cast<char>(blue));
    }
  }
  // zlib stream of stored (uncompressed) deflate blocks of at most 65535 bytes.
  std::string zlib;
  PutBytes(zlib, {0x78, 0x01});
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - offset, 65535);
    const bool last = offset + n == raw.size();
    zlib.push_back(last ? '\x01' : '\x00');
    PutLe16(zlib, static_cast<unsigned>(n));
    PutLe16(zlib, static_cast<unsigned>(~n & 0xFFFF));
    zlib.append(raw, offset, n);
    offset += n;
  } while (offset < raw.size());
  PutBe32(zlib, Adler32(raw));

  std::string header;
  PutBe32(header, static_cast<std::uint32_t>(width));
  PutBe32(header, static_cast<std::uint32_t>(height));
  PutBytes(header, {8, 2, 0, 0, 0});  // 8 bits per sample, RGB, deflate, adaptive, no interlace

  std::string out;
  PutBytes(out, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", zlib);
  chunk(out, "IEND", "");
  return out;
}

std::string MakeGif(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::string out = "GIF89a";
  PutLe16(out, 1);
  PutLe16(out, 1);
  // Global colour table of two entries, background index 0, square pixels.
  PutBytes(out, {0x80, 0x00, 0x00, red, green, blue, 0x00, 0x00, 0x00});
  // Image descriptor at 0,0 of 1 x 1, no local table.
  PutBytes(out, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00});
  // LZW minimum code size 2; one sub-block holding clear, index 0, end (codes 4, 0, 5 in 3 bits).
  PutBytes(out, {0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
  return out;
}

std::size_t PaddedSize(std::size_t fileSize, std::size_t size) {
  // Every format's filler fits in 12 bytes (a PNG chunk's frame); below that, some would not
  // come out exact.
  constexpr std::size_t kLeastFiller = 12;
  return fileSize + kLeastFiller > size ? fileSize : size;
}

std::string PadPicture(std::string file, std::size_t size) {
  if (PaddedSize(file.size(), size) == file.size()) return file;
  std::size_t need = size - file.size();
  const auto startsWith = [&file](std::string_view head) {
    return file.compare(0, head.size(), head) == 0;
  };
  std::string filler;
  filler.reserve(need);
  if (startsWith("\xFF\xD8")) {
    // COM segments of at most 65533 bytes each (the length field counts itself); none may be
    // left with fewer bytes than a segment's 4 of frame, so the last but one gives way.
    while (need > 0) {
      std::size_t segment = std::min<std::size_t>(need, 65537);
      if (need - segment > 0 && need - segment < 4) segment = need - 4;
      PutBytes(filler, {0xFF, 0xFE});
      PutBe16(filler, static_cast<unsigned>(segment - 2));
      filler.append(segment - 4, '\0');
      need -= segment;
    }
    // After the JFIF header, which readers expect to come first.
    std::size_t at = 2;
    if (startsWith("\xFF\xD8\xFF\xE0") && file.size() >= 6) {
      at = std::min(file.size(),
                    4 + ((static_cast<std::size_t>(static_cast<unsigned char>(file[4])) << 8) |
                         static_cast<unsigned char>(file[5])));
    }
    file.insert(at, filler);
    return file;
  }
  if (startsWith("\x89PNG\r\n\x1A\n") && file.size() >= 8 + 12) {
    // An ancillary, private, safe-to-copy chunk: readers skip it.
    std::string typed = "fiLl";
    typed.append(need - 12, '\0');
    PutBe32(filler, static_cast<std::uint32_t>(need - 12));
    filler += typed;
    PutBe32(filler, Crc32(typed));
    file.insert(file.size() - 12, filler);  // before IEND
    return file;
  }
  if (startsWith("GIF8") && file.back() == '\x3B') {
    // A comment extension: sub-blocks of 1 to 255 bytes, each after its length byte, then a zero.
    PutBytes(filler, {0x21, 0xFE});
    std::size_t blocks = need - 3;
    while (blocks > 0) {
      std::size_t block = std::min<std::size_t>(blocks, 256);
      if (blocks - block == 1) --block;  // a lone byte left over could not be a block
      filler.push_back(static_cast<char>(block - 1));
      filler.append(block - 1, '\0');
      blocks -= block;
    }
    filler.push_back('\0');
    file.insert(file.size() - 1, filler);  // before the trailer
    return file;
  }
  return file;
}

}  // namespace marrowfin::market
