#pragma once
// How the fuzzers cut their input into parts: at every separator byte, empty parts kept, so
// that there is always at least one part.

#include <string_view>
#include <vector>

namespace marrowfin::fuzzing {

inline std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at; (at = text.find(separator)) != std::string_view::npos;) {
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  return parts;
}

}  // namespace marrowfin::fuzzing
