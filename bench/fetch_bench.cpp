// Loopback request rates of the HTTP client: page fetches and picture downloads from five
// threads against an in-process keep-alive server with 1 KB bodies, and downloads with the
// per-thread handles (connections kept) against fresh handles per download. And how soon a stop
// ends a page fetch the server holds unanswered.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "api/endpoints.h"
#include "net/curl_transfer.h"
#include "net/download.h"
#include "net/page_fetcher.h"

namespace {

using namespace marrowfin;

class LoopbackServer {
 public:
  LoopbackServer() : m_body(1024, 'x') {
    m_server.Get("/item", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(m_body, "text/html");
    });
    // Answered only once ReleaseHeld lets it go, as by a marketplace that stopped answering.
    m_server.Get("/held", [this](const httplib::Request&, httplib::Response& r) {
      std::unique_lock lock(m_heldMutex);
      const long ticket = ++m_heldArrived;
      m_heldChanged.notify_all();
      m_heldChanged.wait(lock, [&] { return m_heldReleased >= ticket; });
      r.set_content("late", "text/plain");
    });
    m_server.set_keep_alive_max_count(1000000);
    m_server.set_keep_alive_timeout(1);
    // Without it Nagle's algorithm holds the body back on a kept-alive connection until the
    // client's delayed acknowledgement, and every reused request waits about 40 ms.
    m_server.set_tcp_nodelay(true);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Picture downloads connect to a loopback address only through connect_to.
    api::EndpointConfig endpoints;
    endpoints.connectTo = "127.0.0.1:" + std::to_string(m_port);
    api::SetEndpoints(endpoints);
  }
  ~LoopbackServer() {
    ReleaseHeld();
    m_server.stop();
    m_thread.join();
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/item"; }
  std::string HeldAddress() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/held"; }
  /// Held requests that have arrived so far.
  long HeldArrived() {
    std::lock_guard lock(m_heldMutex);
    return m_heldArrived;
  }
  /// Waits until count held requests have arrived in all.
  void WaitHeldArrived(long count) {
    std::unique_lock lock(m_heldMutex);
    m_heldChanged.wait(lock, [&] { return m_heldArrived >= count; });
  }
  /// Answers every held request that has arrived.
  void ReleaseHeld() {
    std::lock_guard lock(m_heldMutex);
    m_heldReleased = m_heldArrived;
    m_heldChanged.notify_all();
  }

 private:
  std::string m_body;
  std::mutex m_heldMutex;  // guards the two counts of held requests
  std::condition_variable m_heldChanged;
  long m_heldArrived = 0;
  long m_heldReleased = 0;
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

LoopbackServer& Server() {
  static LoopbackServer server;
  return server;
}

void BM_Fetch(benchmark::State& state) {
  net::HttpRequestSpec spec;
  spec.url = Server().Address();
  for (auto _ : state) {
    const text::Bytes body = net::PageFetcher::Fetch(spec).body;
    if (body.size() != 1024) state.SkipWithError("short body");
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fetch)->Name("BM_Fetch/loopback_keepalive")->Threads(5)->UseRealTime();

void BM_DownloadBytes(benchmark::State& state, net::internal::HandleReuse reuse) {
  const std::string address = Server().Address();
  for (auto _ : state) {
    const text::Bytes body = net::internal::DownloadBytesWith(reuse, address, nullptr).body;
    if (body.size() != 1024) state.SkipWithError("short body");
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_DownloadBytes, thread_handles, net::internal::HandleReuse::kThreadHandles)
    ->Threads(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DownloadBytes, fresh_handles, net::internal::HandleReuse::kFreshHandles)
    ->Threads(5)
    ->UseRealTime();

// From the stop to the return of a page fetch the server holds: the stop wakes the transfer's
// wait rather than being seen at its next look at the token (up to a second later).
void BM_StopEndsAHeldFetch(benchmark::State& state) {
  LoopbackServer& server = Server();
  net::HttpRequestSpec spec;
  spec.url = server.HeldAddress();
  long arrived = server.HeldArrived();
  for (auto _ : state) {
    state.PauseTiming();
    net::CancelToken stop;
    net::TransferResult result;
    std::thread fetch([&] { result = net::PageFetcher::Fetch(spec, &stop); });
    server.WaitHeldArrived(++arrived);
    state.ResumeTiming();
    stop.Cancel();
    fetch.join();
    state.PauseTiming();
    if (result.status != net::TransferStatus::kCancelled) state.SkipWithError("not cancelled");
    server.ReleaseHeld();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StopEndsAHeldFetch)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
