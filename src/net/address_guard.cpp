/*
 * Decides whether a numeric address is public by parsing it as IPv4 or IPv6 and checking it
 * against fixed non-public ranges; an IPv4-mapped IPv6 address is checked against the IPv4 table
 * instead.
 */
#include "net/address_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace marrowfin::net {
namespace {

// A network as its first address and the length of its prefix, IPv4 in host byte order.
struct Ipv4Range {
  std::uint32_t first;
  int prefixLength;
};

constexpr std::uint32_t Ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr std::array<Ipv4Range, 7> kNonPublicIpv4 = {{
    {Ipv4(0, 0, 0, 0), 8},
    {Ipv4(127, 0, 0, 0), 8},
    {Ipv4(169, 254, 0, 0), 16},
    {Ipv4(10, 0, 0, 0), 8},
    {Ipv4(172, 16, 0, 0), 12},
    {Ipv4(192, 168, 0, 0), 16},
    {Ipv4(100, 64, 0, 0), 10},
}};

bool IsPublicIpv4(std::uint32_t address) {
  for (const Ipv4Range& range : kNonPublicIpv4) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.prefixLength);
    if ((address & mask) == range.first) return false;
  }
  return true;
}

bool IsPublicIpv6(const std::uint8_t (&b)[16]) {
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(b, kMappedPrefix, sizeof kMappedPrefix) == 0) {
    return IsPublicIpv4(Ipv4(b[12], b[13], b[14], b[15]));
  }
  bool zeroUpTo15 = true;
  for (int i = 0; i < 15; ++i) zeroUpTo15 = zeroUpTo15 && b[i] == 0;
  if (zeroUpTo15 && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;     // fe80::/10
  // Ignoring the lowest bit of the first byte covers both fc and fd.
  if ((b[0] & 0xFE) == 0xFC) return false;                     // fc00::/7
  return true;
}

}  // namespace

bool IsPublicAddress(std::string_view ip) {
  // Only the text before a "%" is parsed; without one, the whole string is.
  const std::string text(ip.substr(0, ip.find('%')));
  in_addr v4{};
  // inet_pton gives network byte order, so ntohl turns it into the host order the range table
  // uses.
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return IsPublicIpv4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IsPublicIpv6(v6.s6_addr);
  return false;
}

}  // namespace marrowfin::net
