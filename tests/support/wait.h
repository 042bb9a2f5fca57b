#pragma once
// Waiting in tests for what is meant rather than for a length of time.
//
//   ASSERT_TRUE(test_support::WaitUntil([&] { return server.Requests().size() >= 3; }));
//
// A sleep guesses how long something takes; WaitUntil returns as soon as the condition holds and
// gives up only at a deadline far beyond any healthy run, so a slow machine is never a failure
// and a hang is one.

#include <chrono>
#include <functional>

namespace marrowfin::test_support {

/// How long WaitUntil waits unless told otherwise.
inline constexpr std::chrono::milliseconds kWaitLimit{60'000};

/// Polls predicate (about every millisecond) until it returns true or deadline has passed; whether
/// it came true. The predicate runs on the calling thread.
bool WaitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds deadline = kWaitLimit);

}  // namespace marrowfin::test_support
