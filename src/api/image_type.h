#pragma once
#include <span>

#include "text/text.h"

namespace marrowfin::api {

/// The picture's file extension from its first bytes ("jpg", "gif", "png", ...); when no
/// signature matches, the first 10 hex digits of the data followed by ".JPG". Never fails.
text::Text DetectImageType(std::span<const unsigned char> data);

}  // namespace marrowfin::api
