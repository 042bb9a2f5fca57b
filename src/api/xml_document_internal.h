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

/// A name's length (up to 255) and its first seven bytes in one word: equal keys and a length
/// below 8 mean equal names; equal names always have equal keys.
inline std::uint64_t NameKey(std::string_view name) {
  std::uint64_t bytes = 0;
  if (std::endian::native == std::endian::little && name.size() >= 8) {
    bytes = LoadWord(name.data()) & 0x00FFFFFFFFFFFFFFull;
  } else if (std::endian::native == std::endian::little && name.size() >= 4) {
    // Two overlapping four-byte loads cover the 4 to 7 bytes.
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, name.data(), 4);
    std::memcpy(&high, name.data() + name.size() - 4, 4);
    bytes = low | static_cast<std::uint64_t>(high) << (8 * (name.size() - 4));
  } else {
    for (std::size_t i = 0; i < 7 && i < name.size(); ++i) {
      bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
  }
  return bytes | std::min<std::uint64_t>(name.size(), 255) << 56;
}

/// Converts UTF-8 to GBK into out exactly as text::Utf8ToGbk does, mostly from a table that the
/// converter filled once per process (xml_document_utf8.cpp); scratch is a buffer it reuses.
void Utf8ToGbkForLoading(std::string_view utf8, std::string& out, std::string& scratch);
/// Whether Utf8ToGbkForLoading has its table (without it, it hands everything to the converter).
bool HasUtf8ToGbkTable();

}  // namespace marrowfin::api::xml_internal
