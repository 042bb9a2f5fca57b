#pragma once
// Tiny, valid picture files made from code: the demo marketplace serves them as product pictures.
// Each encoder writes a complete file of one flat colour, so any decoder opens it.
//
// Thread safety: pure functions; call from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace marrowfin::market {

/// A baseline JPEG (JFIF) of 8 x 8 grey pixels; gray picks the shade (any value is valid).
std::string MakeJpeg(std::uint8_t gray);
/// A PNG of width x height RGB pixels of one colour (zlib stream of stored blocks); sizes are
/// clamped to 1..256.
std::string MakePng(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
/// A GIF89a of one pixel in the given colour.
std::string MakeGif(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

/// CRC-32 (ISO-HDLC, as PNG chunks use it) of the bytes.
std::uint32_t Crc32(std::string_view bytes);
/// Adler-32 (as zlib streams end with it) of the bytes.
std::uint32_t Adler32(std::string_view bytes);

}  // namespace marrowfin::market
