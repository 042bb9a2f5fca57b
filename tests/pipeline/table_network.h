#pragma once
// A network for picture tests: answers each download from a table and records what was asked.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/run_network.h"

namespace marrowfin::testing {

// Answers each address with the next of its listed bodies (the last one again once they run
// out; an unknown address gets empty bytes) and records every address asked for, and of each
// batch its size and the concurrency it was given (downloading it one after the other).
class TableNetwork final : public pipeline::RunNetwork {
 public:
  struct Batch {
    std::size_t size = 0;
    int maxInFlight = 0;
    bool operator==(const Batch&) const = default;
  };
  struct Table {
    std::map<std::string, std::vector<std::string>> bodies;
    std::mutex mutex;  // guards asked and batches
    std::vector<std::string> asked;
    std::vector<Batch> batches;
  };
  explicit TableNetwork(std::shared_ptr<Table> table) : m_table(std::move(table)) {}
  pipeline::PageAnswer FetchPage(std::string_view) override { return {}; }
  net::TransferResult DownloadBytes(std::string_view url) override {
    std::lock_guard lock(m_table->mutex);
    const std::string address(url);
    const auto found = m_table->bodies.find(address);
    const auto count =
        static_cast<std::size_t>(std::count(m_table->asked.begin(), m_table->asked.end(), address));
    m_table->asked.push_back(address);
    if (found == m_table->bodies.end() || found->second.empty())
      return {{}, net::TransferStatus::kFailed};
    return {text::ToBytes(found->second[std::min(count, found->second.size() - 1)]),
            net::TransferStatus::kCompleted};
  }
  std::vector<net::TransferResult> DownloadBatch(std::span<const text::Text> urls,
                                                 std::span<const std::filesystem::path> files,
                                                 int maxInFlight,
                                                 net::TransferHold& hold) override {
    {
      std::lock_guard lock(m_table->mutex);
      m_table->batches.push_back({urls.size(), maxInFlight});
    }
    return pipeline::RunNetwork::DownloadBatch(urls, files, maxInFlight, hold);
  }
  void Cancel() override {}

 private:
  std::shared_ptr<Table> m_table;
};

}  // namespace marrowfin::testing
