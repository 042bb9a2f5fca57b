#pragma once
// Helpers that the XML document's loading, path and editing files share; not part of the
// document's contract.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace marrowfin::api::xml_internal {

/// The eight bytes at p as one word, in memory order.
inline std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

/// Index, in memory order, of the first byte flagged in a non-zero mask of high bits.
inline std::size_t FirstFlagged(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
  }
}

/// Index, in memory order, of the last byte flagged in a non-zero mask of high bits.
inline std::size_t LastFlagged(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return 7 - static_cast<std::size_t>(std::countl_zero(mask)) / 8;
  } else {
    return 7 - static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  }
}

/// The high bit of each byte of word that equals byte (exact for the first such byte; later ones
/// may be flagged wrongly after a match, which FirstFlagged never looks at).
inline std::uint64_t BytesEqual(std::uint64_t word, char byte) {
  const std::uint64_t x = word ^ (kLowBits * static_cast<unsigned char>(byte));
  return (x - kLowBits) & ~x & kHighBits;
}

/// The high bit of exactly the bytes of word that equal byte.
inline std::uint64_t ExactBytesEqual(std::uint64_t word, char byte) {
  constexpr std::uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (kLowBits * static_cast<unsigned char>(byte));
  return ~(((x & kLowSevenBits) + kLowSevenBits) | x | kLowSevenBits);
}

/// Whether the n bytes at a and b are equal; inline, as names are short and compared often.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return LoadWord(a) == LoadWord(b) && LoadWord(a + n - 8) == LoadWord(b + n - 8);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/// Space, tab, CR or LF: what blank pieces and texts are made of.
inline bool IsXmlWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// A name's length (up to 255) and its first 15 bytes: equal keys and a length below 16 mean
/// equal names; equal names always have equal keys.
struct NameKey {
  std::uint64_t head = 0;  // bytes 0 to 7, in memory order
  std::uint64_t tail = 0;  // bytes 8 to 14, and the length in the top byte
  bool operator==(const NameKey&) const = default;
};

/// The longest name that a NameKey holds whole.
constexpr std::size_t kNameKeyBytes = 15;

inline NameKey MakeNameKey(std::string_view name) {
  const std::size_t n = name.size();
  const char* p = name.data();
  NameKey key{0, std::min<std::uint64_t>(n, 255) << 56};
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 16) {
      key.head = LoadWord(p);
      key.tail |= LoadWord(p + 8) & 0x00FFFFFFFFFFFFFFull;
    } else if (n >= 8) {
      key.head = LoadWord(p);
      // The last eight bytes, shifted so that byte 8 comes first.
      if (n > 8) key.tail |= LoadWord(p + n - 8) >> (8 * (16 - n));
    } else if (n >= 4) {
      // Two overlapping four-byte loads cover the 4 to 7 bytes.
      std::uint32_t low;
      std::uint32_t high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      key.head = low | static_cast<std::uint64_t>(high) << (8 * (n - 4));
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        key.head |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
      }
    }
  } else {
    for (std::size_t i = 0; i < n && i < kNameKeyBytes; ++i) {
      const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
      if (i < 8) {
        key.head |= byte << (8 * i);
      } else {
        key.tail |= byte << (8 * (i - 8));
      }
    }
  }
  return key;
}

/// Converts UTF-8 to GBK into out exactly as text::Utf8ToGbk does, mostly from a table that the
/// converter filled once per process (xml_document_utf8.cpp); scratch is a buffer it reuses.
void Utf8ToGbkForLoading(std::string_view utf8, std::string& out, std::string& scratch);
/// Whether Utf8ToGbkForLoading has its table (without it, it hands everything to the converter).
bool HasUtf8ToGbkTable();

}  // namespace marrowfin::api::xml_internal
