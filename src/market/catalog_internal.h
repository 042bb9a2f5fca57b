#pragma once
// Helpers shared by the catalog's sources; not part of the market module's contract.

#include <cstdint>
#include <string>
#include <string_view>

namespace marrowfin::market {

/// Host of the marketplace-wide keyword search.
inline constexpr const char* kSearchHost = "s.1688.com";

/// A small fixed generator (splitmix64), the same on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t Next();
  /// A number in 0..n-1 (0 when n <= 0).
  int Below(int n);

 private:
  std::uint64_t m_state;
};

/// "&", "<", ">" and "'" as XML entities, and the marker byte 0x01 as "&quot;".
std::string XmlEscape(std::string_view text);
/// "&", "<", ">" and '"' as HTML entities.
std::string HtmlEscape(std::string_view text);

}  // namespace marrowfin::market
