#pragma once
// Whole-file reading and writing for tests, in bytes.

#include <filesystem>
#include <string>
#include <string_view>

namespace marrowfin::test_support {

/// The bytes of the file at path; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

/// Writes bytes as the whole file at path, creating its folders first; false when it fails.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace marrowfin::test_support
