/*
 * Converts between UTF-8 and UTF-16LE by hand, with no validation, so the input must be well
 * formed. Each code point becomes one 16-bit unit, or two when it needs a surrogate pair, each
 * unit written low byte first.
 */
#pragma once
// UTF-8 <-> UTF-16LE for the package tests, written out here so that the expected bytes do not
// come from the converter the program uses.

#include <cstdint>
#include <string>

namespace marrowfin::testing {

/// UTF-16LE bytes of well-formed UTF-8.
inline std::string Utf8ToUtf16Le(const std::string& utf8) {
  std::string out;
  auto unit = [&out](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp;
    std::size_t length;
    // The lead byte chooses the sequence length and keeps its payload bits. For example, "é" is C3
    // A9, which becomes (0x03<<6)|0x29 = 0xE9.
    if (b < 0x80) {
      cp = b;
      length = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      length = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      length = 3;
    } else {
      cp = b & 0x07;
      length = 4;
    }
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += length;
    // A code point above the basic plane becomes a surrogate pair. For example, U+1F600 minus
    // 0x10000 is 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

/// UTF-8 of UTF-16LE bytes (an odd last byte is dropped).
inline std::string Utf16LeToUtf8(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t cp = static_cast<unsigned char>(bytes[i]) |
                       (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    // A high surrogate takes the next two bytes as its low half only when they exist; otherwise it
    // is encoded on its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      const std::uint32_t low =
          static_cast<unsigned char>(bytes[i + 2]) |
          (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      // This skips the low unit just consumed, and the loop adds the other two bytes.
      i += 2;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace marrowfin::testing
