#pragma once
// Rewriting the picture addresses of a description: each picture of a pass ends either with its
// address replaced by the local file's address everywhere in the description, or removed, or
// left alone. The changes of one pass are gathered and applied together at its end.
//
// Thread safety: pure functions.

#include <string_view>
#include <vector>

#include "text/text.h"

namespace marrowfin::pipeline {

/// Every occurrence of address (ASCII case ignored) becomes replacement (empty: removed).
struct AddressChange {
  text::Text address;
  text::Text replacement;
};

/// The description after the changes, applied one after the other in order, each to every
/// occurrence that the text then holds (text::ReplaceAll ignoring case); linear in the
/// description's size when the addresses start with "http://" and do not overlap, which is
/// what a description's pictures give.
text::Text ApplyAddressChanges(std::string_view description,
                               const std::vector<AddressChange>& changes);

/// The same result computed by one text::ReplaceAll per change (the definition; quadratic when
/// the number of changes grows with the description).
text::Text ApplyAddressChangesOneByOne(std::string_view description,
                                       const std::vector<AddressChange>& changes);

}  // namespace marrowfin::pipeline
