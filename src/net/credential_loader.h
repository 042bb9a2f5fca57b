#pragma once
// Start-up loading of the open-API credentials from the vendor server's credential document.
//
// Runs once on the user-interface thread before any worker exists; it fills the pool it is given
// and reports its progress through the user-interface services. Showing the failure and ending the
// program is the caller's (the GUI's and the CLI's start-up sequence).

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

/// The start-up status and message shown when no credential could be loaded.
const text::Text& CredentialLoadFailureText();

/// Fetches vendor base + "/logo.xml" (given up after deadline) and appends one usable pair per
/// child of its root, in document order (empty values included); true when the pool is not empty
/// afterwards, false (after setting the start-up status to CredentialLoadFailureText()) when it
/// is.
bool LoadCredentials(ui::UiServices& ui, api::CredentialPool& pool = api::GlobalCredentialPool(),
                     CancelToken* stop = nullptr,
                     std::chrono::milliseconds deadline = kCredentialFetchDeadline);

}  // namespace marrowfin::net
