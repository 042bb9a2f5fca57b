#include "api/image_type.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace marrowfin::api {

namespace {

struct Signature {
  std::initializer_list<std::string_view> prefixes;  // hex, upper case
  std::size_t length;                                // hex digits compared
  std::string_view extension;
};

// Tested in this order; the first row that matches wins.
const std::array<Signature, 11> kSignatures = {{
    {{"FFD8"}, 4, "jpg"},
    {{"0000020000", "0000100000"}, 10, "tga"},
    {{"474946383961", "474946383761"}, 12, "gif"},
    {{"89504E47"}, 8, "png"},
    {{"424D"}, 4, "bmp"},
    {{"0A"}, 2, "pcx"},
    {{"4D4D", "4949"}, 4, "tiff"},
    {{"0000010001002020"}, 16, "ico"},
    {{"0000020001002020"}, 16, "cur"},
    {{"464F524D"}, 8, "iff"},
    {{"52494646"}, 8, "ani"},
}};

}  // namespace

text::Text DetectImageType(std::span<const unsigned char> data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  text::Text hex;
  for (unsigned char byte : data.first(std::min<std::size_t>(data.size(), 10))) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  for (const Signature& row : kSignatures) {
    // A hex text shorter than the row is compared whole, so it must equal a prefix exactly.
    std::string_view head = std::string_view(hex).substr(0, row.length);
    for (std::string_view prefix : row.prefixes) {
      if (head == prefix) return text::Text(row.extension);
    }
  }
  return hex.substr(0, 10) + ".JPG";
}

bool CarriesPictureSignature(std::span<const unsigned char> data) {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  const auto littleEndian32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(data[at + i]) << (8 * i);
    return value;
  };
  if (bytes.starts_with("\xFF\xD8\xFF") || bytes.starts_with("\x89PNG\r\n\x1A\n") ||
      bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a") ||
      bytes.starts_with(std::string_view("II*\0", 4)) ||
      bytes.starts_with(std::string_view("MM\0*", 4)))
    return true;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return true;
  // "BM" alone starts too much text; the size of the header that follows tells a bitmap.
  if (bytes.size() >= 18 && bytes.starts_with("BM")) {
    switch (littleEndian32(14)) {
      case 12:
      case 40:
      case 52:
      case 56:
      case 64:
      case 108:
      case 124:
        return true;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace marrowfin::api
