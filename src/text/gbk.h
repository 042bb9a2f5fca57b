#pragma once
// The one converter between code page 936 (GBK), UTF-8 and UTF-16LE, and between GBK texts and
// file-system paths.
//
// Characters that the target cannot hold become "?"; malformed input never stops a conversion.
// Thread safety: every function may run on any thread (each thread keeps its own converters).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace marrowfin::text {

/// Converts UTF-8 to GBK into out (its storage is reused).
void Utf8ToGbk(std::string_view utf8, std::string& out);
/// Converts GBK to UTF-8 into out (its storage is reused).
void GbkToUtf8(std::string_view gbk, std::string& out);
Text Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
/// The GBK text of utf8 when GBK carries every character of it (it reads back the same), else
/// nothing: for text from the user that must stand in a file or record as it was given.
std::optional<Text> Utf8ToGbkWhole(std::string_view utf8);
/// Converts GBK to UTF-16 code units (no terminator).
std::u16string GbkToUtf16(std::string_view gbk);
/// Converts UTF-16 code units to GBK.
Text Utf16ToGbk(std::u16string_view utf16);
/// UTF-16LE bytes of the GBK text, without a terminator.
std::string GbkToUtf16LeBytes(std::string_view gbk);

/// The file-system path named by a GBK text (paths on disk are UTF-8; backslashes become "/").
std::filesystem::path GbkToPath(std::string_view gbk);
/// The GBK text of a path (for paths that come from the user: dialogs, command line).
Text PathToGbk(const std::filesystem::path& path);

}  // namespace marrowfin::text

/// The GBK text of a UTF-8 string literal of the source, converted once per use site (thread-safe
/// first use). The system's own texts are written in the source as UTF-8 and used as GBK.
#define GBK(literal)                                                               \
  ([]() -> const ::std::string& {                                                  \
    static const ::std::string kConverted = ::marrowfin::text::Utf8ToGbk(literal); \
    return kConverted;                                                             \
  }())
