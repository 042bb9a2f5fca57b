#pragma once
// Bytes a download delivers as a picture: the run takes only bodies that carry a picture
// format's signature, so a test's picture begins with one and goes on with whatever tells it
// from the others.

#include <string>
#include <string_view>

namespace marrowfin::testing {

/// A JPEG's first bytes followed by rest.
inline std::string JpegBytes(std::string_view rest) {
  return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(rest);
}

}  // namespace marrowfin::testing
