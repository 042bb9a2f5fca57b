#pragma once
// Waiting in tests for what is meant rather than for a length of time.
//
//   ASSERT_TRUE(testing::WaitUntil([&] { return server.Requests().size() >= 3; }));
//
// A sleep guesses how long something takes; WaitUntil returns as soon as the condition holds and
// gives up only at a deadline far beyond any healthy run, so a slow machine is never a failure
// and a hang is one.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace marrowfin::testing {

/// How long WaitUntil waits unless told otherwise.
inline constexpr std::chrono::milliseconds kWaitLimit{60'000};

/// Polls predicate (about every millisecond) until it returns true or deadline has passed; whether
/// it came true. The predicate runs on the calling thread.
bool WaitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds deadline = kWaitLimit);

/// A call run on a thread of its own, so that a test can wait for it to return and fail, rather
/// than hang, when it does not: the deadline is a guard against a hang, not a claim about speed.
/// The test leaves what the call uses alone until WaitReturned said true (the call stands in for
/// the test's thread meanwhile, also towards objects meant for one controlling thread); then it
/// may read what the call wrote. The destructor joins the thread.
///
///   BackgroundCall fetch([&] { result = Fetch(spec, &stop); });
///   stop.Cancel();
///   ASSERT_TRUE(fetch.WaitReturned()) << "the cancel left the request waiting";
class BackgroundCall {
 public:
  explicit BackgroundCall(std::function<void()> call);
  ~BackgroundCall();
  BackgroundCall(const BackgroundCall&) = delete;
  BackgroundCall& operator=(const BackgroundCall&) = delete;

  /// Waits until the call has returned or deadline has passed; whether it has returned.
  bool WaitReturned(std::chrono::milliseconds deadline = kWaitLimit);

 private:
  std::atomic<bool> m_returned{false};
  std::thread m_thread;
};

}  // namespace marrowfin::testing
