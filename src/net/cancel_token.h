#pragma once
// Cancellation of the network waits that belong to one run.
//
// The run controller owns one CancelToken per run and calls Cancel() when the user stops it; every
// request that was given the token returns promptly (within milliseconds) with its failure result,
// and requests started afterwards return at once without sending anything.
//
// Thread safety: every member may be called from any thread. Cancel() wakes each registered waiter
// while holding the token's lock, so a waiter that has been removed is never woken afterwards.

#include <atomic>
#include <mutex>
#include <vector>

namespace marrowfin::net {

class CancelToken {
 public:
  /// Something blocked in a wait that Cancel() must interrupt.
  class Waiter {
   public:
    /// Makes the blocked wait return; called from the cancelling thread.
    virtual void Wake() = 0;

   protected:
    ~Waiter() = default;
  };

  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  /// Marks the token cancelled and wakes every registered waiter; later calls do nothing more.
  void Cancel();
  /// True once Cancel() has been called (and Reset() has not been called since).
  bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
  /// Makes the token usable for a new run; waiters still registered stay registered.
  void Reset();

  /// Registers waiter for wake-ups; false (and nothing registered) when already cancelled.
  bool AddWaiter(Waiter* waiter);
  /// Unregisters waiter; after it returns, waiter is not woken any more.
  void RemoveWaiter(Waiter* waiter);

 private:
  std::atomic<bool> m_cancelled{false};
  std::mutex m_mutex;  // guards m_waiters and orders Wake() against RemoveWaiter()
  std::vector<Waiter*> m_waiters;
};

/// Registers a waiter with an optional token for the lifetime of the object.
class CancelRegistration {
 public:
  /// Registers waiter with token (nothing when token is null).
  CancelRegistration(CancelToken* token, CancelToken::Waiter* waiter);
  ~CancelRegistration();
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;

  /// True when the token was already cancelled at registration or has been cancelled since.
  bool Cancelled() const { return m_token != nullptr && (!m_registered || m_token->IsCancelled()); }

 private:
  CancelToken* m_token;
  CancelToken::Waiter* m_waiter;
  bool m_registered = false;
};

}  // namespace marrowfin::net
