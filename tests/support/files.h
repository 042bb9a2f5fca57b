#pragma once
// Whole-file reading and writing for tests, in bytes, and bytes seen as a string.

#include <filesystem>
#include <string>
#include <string_view>

#include "text/text.h"

namespace marrowfin::testing {

/// The bytes of the file at path; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

/// Writes bytes as the whole file at path, creating its folders first; false when it fails.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);

/// The bytes as a string, byte for byte (for comparisons and messages).
std::string AsString(const text::Bytes& bytes);

}  // namespace marrowfin::testing
