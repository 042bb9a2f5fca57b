#pragma once
// Tiny, valid picture files made from code: the demo marketplace serves them as product pictures.
// Each encoder writes a complete file of one flat colour, so any decoder opens it.
//
// Thread safety: pure functions; call from any thread.

#include <cstddef>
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

/// The file made larger, up to exactly size bytes, with filler its format tells readers to skip
/// (JPEG comment segments after the JFIF header, a private PNG chunk before IEND, GIF comment
/// blocks before the trailer), so that it stays a valid picture that starts with the same header.
/// A file of none of the three formats, one of at least size bytes, or one too few bytes short
/// for the format's smallest filler (12 bytes covers all three) is returned unchanged.
std::string PadPicture(std::string file, std::size_t size);
/// The length PadPicture gives a JPEG, PNG or GIF file of fileSize bytes padded to size.
std::size_t PaddedSize(std::size_t fileSize, std::size_t size);

/// CRC-32 (ISO-HDLC, as PNG chunks use it) of the bytes.
std::uint32_t Crc32(std::string_view bytes);
/// Adler-32 (as zlib streams end with it) of the bytes.
std::uint32_t Adler32(std::string_view bytes);

}  // namespace marrowfin::market
