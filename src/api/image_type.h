#pragma once
#include <span>

#include "text/text.h"

namespace marrowfin::api {

/// The picture's file extension from its first bytes ("jpg", "gif", "png", ...); when no
/// signature matches, the first 10 hex digits of the data followed by ".JPG". Never fails.
text::Text DetectImageType(std::span<const unsigned char> data);

/// True when data (a body's first bytes, 18 of them suffice) begins with the whole signature of
/// a picture format the sellers' tools show: JPEG, PNG, GIF, BMP (with a known header size),
/// WebP or TIFF. An error page, an empty body or random bytes carry none.
bool CarriesPictureSignature(std::span<const unsigned char> data);

}  // namespace marrowfin::api
