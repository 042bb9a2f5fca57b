#pragma once
// Which network addresses a download may connect to when the address came from marketplace data:
// none of the machine itself, of its link or of a private network.
//
// Pure functions; any thread may call them.

#include <string_view>

namespace marrowfin::net {

/// True when ip, a numeric IPv4 or IPv6 address (an IPv6 zone suffix "%..." is ignored), lies
/// outside the ranges of this host and of private networks: "this network" 0.0.0.0/8 and the
/// unspecified ::, loopback 127.0.0.0/8 and ::1, link-local 169.254.0.0/16 and fe80::/10, private
/// 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16, shared 100.64.0.0/10 and unique-local fc00::/7;
/// an IPv4-mapped IPv6 address (::ffff:a.b.c.d) is judged by its IPv4 address. False for a text
/// that is no numeric address.
bool IsPublicAddress(std::string_view ip);

}  // namespace marrowfin::net
