/*
 * Tests CancelToken and CancelRegistration. Cancel wakes each registered waiter once and repeats
 * harmlessly. Registration on a cancelled token reports cancelled until Reset, and a registration
 * without a token never does.
 */
#include "net/cancel_token.h"

#include <gtest/gtest.h>

namespace marrowfin::net {
namespace {

// Counts Wake calls, so tests see exactly how often cancellation reaches a waiter.
class CountingWaiter : public CancelToken::Waiter {
 public:
  void Wake() override { ++wakes; }
  int wakes = 0;
};

TEST(CancelTokenTest, CancelWakesEachRegisteredWaiterOnce) {
  CancelToken token;
  CountingWaiter first;
  CountingWaiter second;
  CountingWaiter removed;
  ASSERT_TRUE(token.AddWaiter(&first));
  ASSERT_TRUE(token.AddWaiter(&second));
  ASSERT_TRUE(token.AddWaiter(&removed));
  token.RemoveWaiter(&removed);
  EXPECT_FALSE(token.IsCancelled());
  token.Cancel();
  // A second Cancel must not wake anyone again.
  token.Cancel();
  EXPECT_TRUE(token.IsCancelled());
  EXPECT_EQ(first.wakes, 1);
  EXPECT_EQ(second.wakes, 1);
  EXPECT_EQ(removed.wakes, 0);
}

TEST(CancelTokenTest, RegistrationAfterCancelFailsUntilReset) {
  CancelToken token;
  token.Cancel();
  CountingWaiter waiter;
  {
    // Registering on an already cancelled token reports cancelled at once; the scope ends this
    // registration before Reset.
    CancelRegistration registration(&token, &waiter);
    EXPECT_TRUE(registration.Cancelled());
  }
  token.Reset();
  EXPECT_FALSE(token.IsCancelled());
  CancelRegistration registration(&token, &waiter);
  EXPECT_FALSE(registration.Cancelled());
  token.Cancel();
  EXPECT_TRUE(registration.Cancelled());
  // One wake: the earlier registration on the cancelled token did not call Wake.
  EXPECT_EQ(waiter.wakes, 1);
}

TEST(CancelTokenTest, RegistrationWithoutTokenIsNeverCancelled) {
  CountingWaiter waiter;
  CancelRegistration registration(nullptr, &waiter);
  EXPECT_FALSE(registration.Cancelled());
}

}  // namespace
}  // namespace marrowfin::net
