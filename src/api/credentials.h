#pragma once
// API credentials: the stored form of the credential document, the process-wide pool and the
// per-worker rotation.
//
// Thread safety: the pool is filled once at start-up, before any worker runs, and only read
// afterwards (no lock). A CredentialRotation belongs to one worker.

#include <string_view>
#include <vector>

#include "text/text.h"

namespace marrowfin::api {

/// The split point of the stored form; must equal the one the credential document was written
/// with.
inline constexpr int kCredentialSplitPoint = 3;

struct ApiCredential {
  text::Text appkey;
  text::Text appsecret;
  bool operator==(const ApiCredential&) const = default;
};

/// Ordered list of credentials, 1-based for SelectNextCredential.
using CredentialPool = std::vector<ApiCredential>;

/// The usable appkey of a stored one: its last (8 - k) bytes followed by its first (k - 1).
text::Text UsableAppkey(std::string_view stored, int k = kCredentialSplitPoint);
/// The usable appsecret of a stored one: its last (10 - k) bytes followed by its first k.
text::Text UsableAppsecret(std::string_view stored, int k = kCredentialSplitPoint);
/// The stored forms (inverse of the two above for 7-byte appkeys and 10-byte appsecrets); used by
/// whoever writes a credential document.
text::Text StoredAppkey(std::string_view usable, int k = kCredentialSplitPoint);
text::Text StoredAppsecret(std::string_view usable, int k = kCredentialSplitPoint);

/// The process-wide pool, filled by LoadCredentials at start-up.
CredentialPool& GlobalCredentialPool();

/// A worker's walk through the pool: credentialIndex starts at 0; each call wraps to 0 at the
/// pool's size, then steps to the next pair.
class CredentialRotation {
 public:
  /// Advances credentialIndex and returns that pair; an empty credential when the pool is empty.
  const ApiCredential& SelectNextCredential(const CredentialPool& pool);
  /// Back to the state before the first item (the next call gives pair 1).
  void Reset() { m_credentialIndex = 0; }
  int credentialIndex() const { return m_credentialIndex; }

 private:
  int m_credentialIndex = 0;
};

}  // namespace marrowfin::api
