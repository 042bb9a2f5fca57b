/*
 * Reads and writes whole files for tests in binary mode, so the bytes are never translated as
 * text.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace marrowfin::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  // An error while creating the folders is ignored here; the failed open then shows in the stream
  // state that is returned.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // close() comes before the check, so a failure while flushing also makes the result false.
  return static_cast<bool>(out);
}

std::string AsString(const text::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace marrowfin::testing
