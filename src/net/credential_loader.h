#pragma once
// Start-up loading of the open-API credentials from the vendor server's credential document.
//
// Runs once on the user-interface thread before any worker exists; it fills the pool it is given
// and reports its progress through the user-interface services. Showing the failure and ending the
// program is the caller's (the GUI's and the CLI's start-up sequence).

#include <array>
#include <chrono>

#include "api/credentials.h"
#include "net/cancel_token.h"
#include "text/text.h"

namespace marrowfin::ui {
class UiServices;
}

namespace marrowfin::net {

/// Longest the fetch of the credential document may take: a server that keeps sending a byte now
/// and then never passes the time-out of a single phase, and start-up must not wait for ever.
inline constexpr std::chrono::milliseconds kCredentialFetchDeadline{30'000};

/// Attempts at the credential document at most, and the pause before each attempt after the
/// first: one dropped answer, or a vendor server that is restarting, must not end start-up.
inline constexpr int kCredentialFetchAttempts = 4;
inline constexpr std::array<std::chrono::milliseconds, kCredentialFetchAttempts - 1>
    kCredentialRetryPauses = {std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
                              std::chrono::milliseconds(2000)};

/// The start-up status and message shown when no credential could be loaded.
const text::Text& CredentialLoadFailureText();

/// Fetches vendor base + "/logo.xml" and appends one usable pair per child of its root, in
/// document order (empty values included). An attempt that fails in transport or brings no pair
/// (no document, an unreadable one, a root without children) is followed by another after the
/// next of kCredentialRetryPauses, up to kCredentialFetchAttempts, as long as that pause ends
/// before deadline: the attempts and pauses together never pass it. A cancelled stop, or a
/// system without an HTTP facility, ends the attempts at once. true when the pool is not empty
/// afterwards, false (after setting the start-up status to CredentialLoadFailureText()) when it
/// is.
bool LoadCredentials(ui::UiServices& ui, api::CredentialPool& pool = api::GlobalCredentialPool(),
                     CancelToken* stop = nullptr,
                     std::chrono::milliseconds deadline = kCredentialFetchDeadline);

}  // namespace marrowfin::net
