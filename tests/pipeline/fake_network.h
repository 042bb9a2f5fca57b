#pragma once
// A network for pipeline tests: answers offer.get addresses from a handler keyed by appkey and
// offer id, serves pictures from a map, optionally waits before each answer, and honours
// Cancel at once.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/run_context.h"

namespace marrowfin::pipeline::testing {

/// Shared by every run's network: the answers and what was asked.
struct FakeMarket {
  using Handler = std::function<std::string(const std::string& appkey, const std::string& offerId)>;

  Handler answer;
  std::map<std::string, std::string> pictures;
  std::chrono::milliseconds latency{0};

  std::mutex mutex;                                           // guards requests
  std::vector<std::pair<std::string, std::string>> requests;  // appkey, offerId

  std::vector<std::pair<std::string, std::string>> Requests() {
    std::lock_guard lock(mutex);
    return requests;
  }
};

/// A good answer with the given inner elements of toReturn.
inline std::string OfferAnswer(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
         "<toReturn>" +
         inner + "</toReturn></result></Result></Response></Responses></rsp>";
}

inline std::string ErrorAnswer() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><error><code>401</code>"
         "<msg>invalid signature</msg></error>";
}

class FakeNetwork final : public RunNetwork {
 public:
  explicit FakeNetwork(std::shared_ptr<FakeMarket> market) : m_market(std::move(market)) {}

  PageAnswer FetchPage(std::string_view url) override {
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
    }
    if (!Wait()) return {};
    return text::ToBytes(m_market->answer ? m_market->answer(appkey, offerId) : std::string());
  }

  text::Bytes DownloadBytes(std::string_view url) override {
    if (!Wait()) return {};
    const auto found = m_market->pictures.find(std::string(url));
    return found == m_market->pictures.end() ? text::Bytes() : text::ToBytes(found->second);
  }

  void Cancel() override {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
  }

 private:
  // False when cancelled before or during the wait.
  bool Wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, m_market->latency, [this] { return m_cancelled; });
    return !m_cancelled;
  }

  std::shared_ptr<FakeMarket> m_market;
  std::mutex m_mutex;  // guards m_cancelled
  std::condition_variable m_changed;
  bool m_cancelled = false;
};

}  // namespace marrowfin::pipeline::testing
