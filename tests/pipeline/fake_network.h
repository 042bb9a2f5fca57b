#pragma once
// A network for pipeline tests: answers offer.get addresses from a handler keyed by appkey and
// offer id, serves pictures from a map, optionally waits before each answer, and honours
// Cancel at once.
//
// A latch lets a test decide when answers arrive instead of guessing how long a step takes:
// after Hold() every answer waits until Release() lets it through (or its network is
// cancelled), and WaitForRequests/WaitForAnswers tell the test when the workers got that far.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/run_network.h"
#include "support/offer_answer.h"

namespace marrowfin::testing {

/// Shared by every run's network: the answers, the latch and what was asked.
struct FakeMarket {
  using Handler = std::function<std::string(const std::string& appkey, const std::string& offerId)>;

  /// How long the Wait… functions wait at most before they give up.
  static constexpr std::chrono::seconds kEventLimit{60};

  Handler answer;
  std::map<std::string, std::string> pictures;
  /// Pictures that come only at some attempts: the k-th request of an address gets the k-th
  /// bytes of its script (the last ones once they run out), empty bytes being no answer. Set
  /// before the run, like pictures.
  std::map<std::string, std::vector<std::string>> pictureAttempts;
  std::chrono::milliseconds latency{0};
  /// Offer ids and picture addresses whose answers go through while the latch holds the others.
  /// Set before the run, like pictures.
  std::set<std::string> passHold;

  std::mutex mutex;  // guards everything below, and every network's cancelled flag
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> requests;  // appkey, offerId
  bool held = false;
  std::size_t released = 0;  // answers the latch still lets through while held
  std::size_t answered = 0;  // pages and pictures answered (not cancelled)
  std::size_t waiting = 0;   // calls held at the latch now
  std::map<std::string, std::size_t> pictureRequests;  // by address

  std::vector<std::pair<std::string, std::string>> Requests() {
    std::lock_guard lock(mutex);
    return requests;
  }

  /// From now on every answer (page or picture) waits until Release lets it through.
  void Hold() {
    std::lock_guard lock(mutex);
    held = true;
    released = 0;
  }
  /// Lets count more held answers through, whichever ask first.
  void Release(std::size_t count) {
    std::lock_guard lock(mutex);
    released += count;
    changed.notify_all();
  }
  /// Opens the latch: every answer goes through, now and later.
  void ReleaseAll() {
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
  }
  /// Waits until count offer pages have been asked for in all; false when that takes longer
  /// than kEventLimit.
  bool WaitForRequests(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kEventLimit, [&] { return requests.size() >= count; });
  }
  /// Waits until count answers (pages and pictures) have been given in all; false when that
  /// takes longer than kEventLimit.
  bool WaitForAnswers(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kEventLimit, [&] { return answered >= count; });
  }
  /// Waits until no call is held at the latch (after Release or ReleaseAll let them through);
  /// false when that takes longer than kEventLimit.
  bool WaitUntilNoneHeld() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kEventLimit, [&] { return waiting == 0; });
  }
  /// The answers given so far.
  std::size_t AnswerCount() {
    std::lock_guard lock(mutex);
    return answered;
  }
};

class FakeNetwork final : public pipeline::RunNetwork {
 public:
  explicit FakeNetwork(std::shared_ptr<FakeMarket> market) : m_market(std::move(market)) {}

  pipeline::PageAnswer FetchPage(std::string_view url) override {
    const std::string address(url);
    const std::size_t keyStart = address.find("offer.get/");
    const std::size_t keyEnd = address.find('?');
    const std::size_t idStart = address.find("offerId=");
    const std::size_t idEnd = address.find('&', idStart);
    std::string appkey, offerId;
    if (keyStart != std::string::npos && keyEnd != std::string::npos)
      appkey = address.substr(keyStart + 10, keyEnd - keyStart - 10);
    if (idStart != std::string::npos) offerId = address.substr(idStart + 8, idEnd - idStart - 8);
    {
      std::lock_guard lock(m_market->mutex);
      m_market->requests.emplace_back(appkey, offerId);
      m_market->changed.notify_all();
    }
    if (!Wait(offerId)) return {};
    return text::ToBytes(m_market->answer ? m_market->answer(appkey, offerId) : std::string());
  }

  net::TransferResult DownloadBytes(std::string_view url) override {
    const std::string address(url);
    if (!Wait(address)) return {{}, net::TransferStatus::kCancelled};
    if (const auto script = m_market->pictureAttempts.find(address);
        script != m_market->pictureAttempts.end()) {
      std::size_t attempt = 0;
      {
        std::lock_guard lock(m_market->mutex);
        attempt = m_market->pictureRequests[address]++;
      }
      const std::string& bytes = script->second[std::min(attempt, script->second.size() - 1)];
      if (bytes.empty()) return {{}, net::TransferStatus::kFailed};
      return {text::ToBytes(bytes), net::TransferStatus::kCompleted};
    }
    const auto found = m_market->pictures.find(address);
    if (found == m_market->pictures.end()) return {{}, net::TransferStatus::kFailed};
    return {text::ToBytes(found->second), net::TransferStatus::kCompleted};
  }

  void Cancel() override {
    std::lock_guard lock(m_market->mutex);
    m_cancelled = true;
    m_market->changed.notify_all();
  }

 private:
  // Waits out the latency, then for the latch (unless key passes it); false when cancelled before
  // or during either.
  bool Wait(const std::string& key) {
    FakeMarket& market = *m_market;
    std::unique_lock lock(market.mutex);
    if (market.changed.wait_for(lock, market.latency, [this] { return m_cancelled; })) return false;
    const bool passes = market.passHold.contains(key);
    ++market.waiting;
    market.changed.wait(
        lock, [&] { return m_cancelled || passes || !market.held || market.released > 0; });
    --market.waiting;
    if (m_cancelled) {
      market.changed.notify_all();
      return false;
    }
    if (market.held && !passes) --market.released;
    ++market.answered;
    market.changed.notify_all();
    return true;
  }

  std::shared_ptr<FakeMarket> m_market;
  bool m_cancelled = false;  // guarded by m_market->mutex
};

}  // namespace marrowfin::testing
