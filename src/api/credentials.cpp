/*
 * Turns stored credentials into usable ones and back by moving the bytes around split point k, and
 * gives workers pool entries in turn.
 */
#include "api/credentials.h"

namespace marrowfin::api {

text::Text UsableAppkey(std::string_view stored, int k) {
  // With k = 3 and the 7-byte stored "ABCDEFG", this gives the last 5 bytes and then the first 2:
  // "CDEFGAB".
  return text::Right(stored, 8 - k) + text::Left(stored, k - 1);
}

text::Text UsableAppsecret(std::string_view stored, int k) {
  return text::Right(stored, 10 - k) + text::Left(stored, k);
}

text::Text StoredAppkey(std::string_view usable, int k) {
  return text::Right(usable, k - 1) + text::Left(usable, 8 - k);
}

text::Text StoredAppsecret(std::string_view usable, int k) {
  return text::Right(usable, k) + text::Left(usable, 10 - k);
}

CredentialPool& GlobalCredentialPool() {
  static CredentialPool pool;
  return pool;
}

const ApiCredential& CredentialRotation::SelectNextCredential(const CredentialPool& pool) {
  static const ApiCredential kEmpty;
  if (pool.empty()) return kEmpty;
  // ">=" rather than "==": a rotation handed a smaller pool than before still wraps.
  if (m_credentialIndex >= static_cast<int>(pool.size())) m_credentialIndex = 0;
  // With a pool of 2, successive calls return entry 0, then 1, then wrap to 0.
  ++m_credentialIndex;
  return pool[static_cast<std::size_t>(m_credentialIndex - 1)];
}

}  // namespace marrowfin::api
