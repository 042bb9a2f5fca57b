#pragma once
// The open API's offer.get answers in the tests: where an answer of the demo marketplace keeps the
// offer, and answers made up around the elements of an offer.

#include <string>

namespace marrowfin::testing {

inline const std::string kOfferBase = "rsp/Responses/Response/Result/result/toReturn/";

/// A good answer with the given inner elements of toReturn.
inline std::string OfferAnswer(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
         "<toReturn>" +
         inner + "</toReturn></result></Result></Response></Responses></rsp>";
}

/// The gateway's answer to a request whose signature is wrong.
inline std::string ErrorAnswer() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><error><code>401</code>"
         "<msg>invalid signature</msg></error>";
}

}  // namespace marrowfin::testing
