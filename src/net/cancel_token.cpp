/*
 * Keeps a cancelled flag and a list of waiters under one mutex, so a waiter is either registered
 * before Cancel wakes it or refused by AddWaiter once the flag is set.
 */
#include "net/cancel_token.h"

#include <algorithm>

namespace marrowfin::net {

void CancelToken::Cancel() {
  std::lock_guard lock(m_mutex);
  // The exchange lets only the first Cancel since the last Reset wake anyone.
  if (m_cancelled.exchange(true, std::memory_order_acq_rel)) return;
  for (Waiter* waiter : m_waiters) waiter->Wake();
}

void CancelToken::Reset() {
  std::lock_guard lock(m_mutex);
  m_cancelled.store(false, std::memory_order_release);
}

bool CancelToken::AddWaiter(Waiter* waiter) {
  std::lock_guard lock(m_mutex);
  if (IsCancelled()) return false;
  m_waiters.push_back(waiter);
  return true;
}

void CancelToken::RemoveWaiter(Waiter* waiter) {
  std::lock_guard lock(m_mutex);
  std::erase(m_waiters, waiter);
}

CancelRegistration::CancelRegistration(CancelToken* token, CancelToken::Waiter* waiter)
    : m_token(token), m_waiter(waiter) {
  if (m_token != nullptr) m_registered = m_token->AddWaiter(m_waiter);
}

CancelRegistration::~CancelRegistration() {
  if (m_registered) m_token->RemoveWaiter(m_waiter);
}

}  // namespace marrowfin::net
