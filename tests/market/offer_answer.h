#pragma once
// Where an offer.get answer of the demo marketplace keeps the offer.

#include <string>

namespace marrowfin::market::testing {

inline const std::string kOfferBase = "rsp/Responses/Response/Result/result/toReturn/";

}  // namespace marrowfin::market::testing
