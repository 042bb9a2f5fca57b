/*
 * Checks how stored appkeys and appsecrets are turned into their usable forms and back by rotating
 * their bytes at a count k. It also checks how a CredentialRotation steps through a credential
 * pool. The stored-form cases fix the exact result for each count, including counts past the
 * text's length, zero and negative counts. The rotation cases show that each CredentialRotation
 * keeps its own position, wraps at the end of the pool, starts over after Reset and gives an empty
 * ApiCredential for an empty pool.
 */
#include "api/credentials.h"

#include <gtest/gtest.h>

#include <string>

namespace marrowfin::api {
namespace {

// With the default split point 3, the seven-byte appkey 1234567 starts at its third byte, giving
// 34567 then 12. The ten-byte secret abcdefghij skips three bytes, giving defghij then abc. Each
// Stored function must undo its Usable counterpart.
TEST(CredentialStoredFormTest, DefaultSplitPoint) {
  static_assert(kCredentialSplitPoint == 3);
  EXPECT_EQ(UsableAppkey("1234567"), "3456712");
  EXPECT_EQ(UsableAppsecret("abcdefghij"), "defghijabc");
  EXPECT_EQ(StoredAppkey("3456712"), "1234567");
  EXPECT_EQ(StoredAppsecret("defghijabc"), "abcdefghij");
}

// The appkey rotates so it starts at its k-th byte: k = 3 turns ABCDEFG into CDEFGAB, and k = 1
// leaves it as it is. Every count must round-trip through StoredAppkey.
TEST(CredentialStoredFormTest, SevenByteAppkeyRotatesByKMinusOne) {
  const std::string stored = "ABCDEFG";  // b1..b7
  for (int k = 1; k <= 7; ++k) {
    // b(k)..b7 followed by b1..b(k-1)
    const auto split = static_cast<std::size_t>(k - 1);
    std::string expected = stored.substr(split) + stored.substr(0, split);
    EXPECT_EQ(UsableAppkey(stored, k), expected) << "k=" << k;
    EXPECT_EQ(StoredAppkey(expected, k), stored) << "k=" << k;
  }
}

// The appsecret skips k bytes rather than k - 1. So k = 0 and k = 10 both leave the ten bytes
// unchanged, and k = 3 turns 0123456789 into 3456789012.
TEST(CredentialStoredFormTest, TenByteAppsecretRotatesByK) {
  const std::string stored = "0123456789";  // c1..c10
  for (int k = 0; k <= 10; ++k) {
    // c(k+1)..c10 followed by c1..c(k)
    const auto split = static_cast<std::size_t>(k);
    std::string expected = stored.substr(split) + stored.substr(0, split);
    EXPECT_EQ(UsableAppsecret(stored, k), expected) << "k=" << k;
    EXPECT_EQ(StoredAppsecret(expected, k), stored) << "k=" << k;
  }
}

// Each row fixes the appkey and appsecret results for one stored text and count. Some results are
// longer or shorter than the input, so these rows are not checked against the Stored functions.
TEST(CredentialStoredFormTest, CountsBeyondTheTextTakeAllOrNothing) {
  struct Case {
    const char* stored;
    int k;
    const char* appkey;
    const char* appsecret;
  } cases[] = {
      // A count above the length takes the whole text.
      {"abc", 3, "abcab", "abcabc"},
      {"", 3, "", ""},
      // Longer values lose their middle: only (8 - k) + (k - 1) or (10 - k) + k bytes remain.
      {"0123456789AB", 3, "789AB01", "56789AB012"},
      // A count of 0 or less takes nothing.
      {"1234567", 0, "1234567", "1234567"},
      {"1234567", 9, "1234567", "71234567"},
      {"1234567", 12, "1234567", "1234567"},
      {"1234567", -2, "1234567", "1234567"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsableAppkey(c.stored, c.k), c.appkey) << c.stored << " k=" << c.k;
    EXPECT_EQ(UsableAppsecret(c.stored, c.k), c.appsecret) << c.stored << " k=" << c.k;
  }
}

// credentialIndex is the position of the pair to hand out next. It starts at 0, and after five
// selections from two pairs it is 5 mod 2 = 1, so the sixth selection gives k2.
TEST(CredentialRotationTest, StepsThroughThePoolAndWraps) {
  const CredentialPool pool = {{"k1", "s1"}, {"k2", "s2"}};
  CredentialRotation rotation;
  EXPECT_EQ(rotation.credentialIndex(), 0);
  std::string used;
  for (int i = 0; i < 5; ++i) used += rotation.SelectNextCredential(pool).appkey + " ";
  EXPECT_EQ(used, "k1 k2 k1 k2 k1 ");
  EXPECT_EQ(rotation.credentialIndex(), 1);
  EXPECT_EQ(rotation.SelectNextCredential(pool), (ApiCredential{"k2", "s2"}));
  rotation.Reset();
  EXPECT_EQ(rotation.SelectNextCredential(pool).appkey, "k1");
}

// Each rotation holds its own index, and the pool carries no position. So the second rotation
// starts at k1 even though the first has already handed out two pairs.
TEST(CredentialRotationTest, WorkersRotateIndependently) {
  const CredentialPool pool = {{"k1", "s1"}, {"k2", "s2"}, {"k3", "s3"}};
  CredentialRotation first;
  CredentialRotation second;
  EXPECT_EQ(first.SelectNextCredential(pool).appkey, "k1");
  EXPECT_EQ(first.SelectNextCredential(pool).appkey, "k2");
  EXPECT_EQ(second.SelectNextCredential(pool).appkey, "k1");
  EXPECT_EQ(first.SelectNextCredential(pool).appkey, "k3");
  EXPECT_EQ(first.SelectNextCredential(pool).appkey, "k1");
}

// A one-pair pool gives that pair every time. An empty pool yields a default ApiCredential on
// every call rather than failing.
TEST(CredentialRotationTest, SinglePairAndEmptyPool) {
  CredentialRotation rotation;
  const CredentialPool one = {{"only", "s"}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rotation.SelectNextCredential(one).appkey, "only");

  CredentialRotation empty;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(empty.SelectNextCredential({}), ApiCredential{});
}

// GlobalCredentialPool returns a reference to the same object on each call. The case pops the pair
// it pushed, so the shared pool is left as it was for other cases.
TEST(CredentialPoolTest, GlobalPoolIsOneObject) {
  CredentialPool& pool = GlobalCredentialPool();
  EXPECT_EQ(&pool, &GlobalCredentialPool());
  pool.push_back({"a", "b"});
  EXPECT_EQ(GlobalCredentialPool().back(), (ApiCredential{"a", "b"}));
  pool.pop_back();
}

}  // namespace
}  // namespace marrowfin::api
