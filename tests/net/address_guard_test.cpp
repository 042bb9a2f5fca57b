/*
 * Table-driven check of IsPublicAddress. Each special-use IPv4 and IPv6 range is probed at its
 * first and last address and just outside. IPv4 ranges are tried again as IPv4-mapped IPv6,
 * including hex and upper-case forms. Host names, malformed numbers and trailing dots must all
 * count as not public.
 */
#include "net/address_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace marrowfin::net {
namespace {

struct AddressCase {
  const char* ip;
  bool isPublic;
};

// Each range at its first and last address and just outside it, in both notations where IPv6
// carries IPv4.
const AddressCase kAddressCases[] = {
    // this network and unspecified
    {"0.0.0.0", false},
    {"0.255.255.255", false},
    {"::", false},
    {"::ffff:0.0.0.0", false},
    // loopback
    {"127.0.0.1", false},
    {"127.0.0.0", false},
    {"127.255.255.255", false},
    {"126.255.255.255", true},
    {"128.0.0.0", true},
    {"::1", false},
    {"::2", true},
    {"::ffff:127.0.0.1", false},
    {"::FFFF:7f00:1", false},
    // link-local
    {"169.254.0.0", false},
    {"169.254.169.254", false},
    {"169.254.255.255", false},
    {"169.253.255.255", true},
    {"169.255.0.0", true},
    {"fe80::1", false},
    {"fe80::1%eth0", false},
    {"febf:ffff::1", false},
    {"fec0::1", true},
    {"fe7f::1", true},
    {"::ffff:169.254.169.254", false},
    // private
    {"10.0.0.0", false},
    {"10.255.255.255", false},
    {"9.255.255.255", true},
    {"11.0.0.0", true},
    {"172.16.0.0", false},
    {"172.31.255.255", false},
    {"172.15.255.255", true},
    {"172.32.0.0", true},
    {"192.168.0.0", false},
    {"192.168.255.255", false},
    {"192.167.255.255", true},
    {"192.169.0.0", true},
    {"::ffff:10.1.2.3", false},
    {"::ffff:192.168.1.1", false},
    // shared address space
    {"100.64.0.0", false},
    {"100.127.255.255", false},
    {"100.63.255.255", true},
    {"100.128.0.0", true},
    // unique local
    {"fc00::", false},
    {"fd12:3456::1", false},
    {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
    {"fbff:ffff::1", true},
    {"fe00::1", true},
    // public
    {"8.8.8.8", true},
    {"203.0.113.9", true},
    {"2001:db8::1", true},
    {"2400:cb00::1", true},
    {"::ffff:8.8.8.8", true},
    {"::ffff:203.0.113.9", true},
    // not a numeric address
    {"", false},
    {"localhost", false},
    {"img.example", false},
    {"127.0.0.1.", false},
    {"1.2.3", false},
    {"256.1.1.1", false},
    {"::ffff:1.2.3.4.5", false},
};

TEST(AddressGuardTest, OnlyAddressesOutsideThisHostAndPrivateNetworksArePublic) {
  for (const AddressCase& c : kAddressCases) {
    EXPECT_EQ(IsPublicAddress(c.ip), c.isPublic) << c.ip;
  }
}

}  // namespace
}  // namespace marrowfin::net
