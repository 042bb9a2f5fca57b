#pragma once
// The signed address of the open API's offer.get request.
// Thread safety: stateless; call from any thread.

#include <string_view>

#include "api/credentials.h"
#include "text/text.h"

namespace marrowfin::api {

/// The 39 fields asked of offer.get, comma-separated.
extern const char kOfferReturnFields[];

/// The text that is signed for offerId under appkey.
text::Text OfferSigningText(std::string_view appkey, std::string_view offerId);
/// HMAC-SHA1 of signingText under secret as 40 lower-case hex digits.
text::Text SignRequest(std::string_view secret, std::string_view signingText);
/// The complete offer.get address on the gateway host of the endpoints (never fails).
text::Text BuildOfferRequestUrl(std::string_view offerId, const ApiCredential& credential);

}  // namespace marrowfin::api
