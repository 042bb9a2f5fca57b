#pragma once
// Reading a picture field in the tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marrowfin::testing {

// The entries "name:1:position:|;" of a picture field as name and position; nothing when the
// field is anything else or a name is not 32 lower-case hexadecimal digits.
inline std::optional<std::vector<std::pair<std::string, int>>> Entries(const std::string& field) {
  std::vector<std::pair<std::string, int>> entries;
  for (std::size_t at = 0; at < field.size();) {
    const std::size_t end = field.find(":|;", at);
    if (end == std::string::npos || end < at + 35) return std::nullopt;
    const std::string name = field.substr(at, 32);
    if (name.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    if (field.compare(at + 32, 3, ":1:") != 0) return std::nullopt;
    const std::string position = field.substr(at + 35, end - at - 35);
    if (position.empty() || position.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    entries.emplace_back(name, std::stoi(position));
    at = end + 3;
  }
  return entries;
}

}  // namespace marrowfin::testing
