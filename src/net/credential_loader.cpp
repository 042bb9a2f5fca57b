#include "net/credential_loader.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "api/endpoints.h"
#include "api/xml_document.h"
#include "net/com_fetcher.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::net {
namespace {

constexpr int kLoadingProgress = 65;

// Appends a usable pair for every child of the document's root; how many it appended (0 for no
// document or an unreadable one).
int AppendCredentials(const text::Bytes& document, api::CredentialPool& pool) {
  api::XmlDocument reader;
  if (document.empty() || !reader.LoadFromBytes(document, true, true)) return 0;
  const int count = reader.CountChildren("@1");
  for (int i = 1; i <= count; ++i) {
    const std::string path = "@1/@" + std::to_string(i);
    text::Text appkey;
    text::Text appsecret;
    reader.GetAttribute(path, "appkey", appkey);
    reader.GetAttribute(path, "appsecret", appsecret);
    pool.push_back({api::UsableAppkey(appkey), api::UsableAppsecret(appsecret)});
  }
  return count;
}

// A pause that stop's cancellation cuts short.
class RetryPause final : public CancelToken::Waiter {
 public:
  void Wake() override {
    {
      std::lock_guard lock(m_mutex);
      m_woken = true;
    }
    m_changed.notify_all();
  }

  /// Waits for length unless stop is cancelled first; false when it is (or was).
  bool Wait(std::chrono::milliseconds length, CancelToken* stop) {
    if (stop == nullptr) {
      std::this_thread::sleep_for(length);
      return true;
    }
    const CancelRegistration registration(stop, this);
    if (registration.Cancelled()) return false;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait_for(lock, length, [this] { return m_woken; });
    }
    return !registration.Cancelled();
  }

 private:
  std::mutex m_mutex;  // guards m_woken; Wake comes from the cancelling thread
  std::condition_variable m_changed;
  bool m_woken = false;
};

}  // namespace

const text::Text& CredentialLoadFailureText() { return GBK("预定信息 加载失败，请重新启动--"); }

bool LoadCredentials(ui::UiServices& ui, api::CredentialPool& pool, CancelToken* stop,
                     std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point giveUpAt = Clock::now() + deadline;
  ui.SetStartupStatus(GBK("正在连接服务器--"), 0);
  ui.ProcessPendingEvents();
  ui.SetStartupStatus(GBK("正在加载预定信息--"), kLoadingProgress);

  const ComFetcher fetcher(ui);
  ComRequestSpec request;
  request.url = api::Endpoints().vendorBase + "/logo.xml";
  for (std::size_t attempt = 0; attempt < kCredentialFetchAttempts; ++attempt) {
    if (attempt > 0) {
      const std::chrono::milliseconds pause = kCredentialRetryPauses[attempt - 1];
      // No attempt that could not start before the deadline.
      if (Clock::now() + pause >= giveUpAt || !RetryPause().Wait(pause, stop)) break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - Clock::now());
    // A total time-out of 0 would mean none at all.
    if (left.count() <= 0) break;
    request.totalTimeout = left;
    const ComFetchResult fetched = fetcher.Perform(request, stop);
    if (AppendCredentials(fetched.body, pool) > 0) break;
    if (fetched.unavailable || fetched.status == TransferStatus::kCancelled) break;
  }
  if (!pool.empty()) return true;
  ui.SetStartupStatus(CredentialLoadFailureText(), kLoadingProgress);
  return false;
}

}  // namespace marrowfin::net
