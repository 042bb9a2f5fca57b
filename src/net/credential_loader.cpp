#include "net/credential_loader.h"

#include <string>

#include "api/endpoints.h"
#include "api/xml_document.h"
#include "net/com_fetcher.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::net {
namespace {

constexpr int kLoadingProgress = 65;

}  // namespace

const text::Text& CredentialLoadFailureText() { return GBK("预定信息 加载失败，请重新启动--"); }

bool LoadCredentials(ui::UiServices& ui, api::CredentialPool& pool, CancelToken* stop,
                     std::chrono::milliseconds deadline) {
  ui.SetStartupStatus(GBK("正在连接服务器--"), 0);
  ui.ProcessPendingEvents();
  ui.SetStartupStatus(GBK("正在加载预定信息--"), kLoadingProgress);

  ComRequestSpec request;
  request.url = api::Endpoints().vendorBase + "/logo.xml";
  request.totalTimeout = deadline;
  const text::Bytes document = ComFetcher(ui).Fetch(request, stop);

  api::XmlDocument reader;
  const api::XmlLoadResult loaded = reader.LoadFromBytes(document, true, true);
  if (!document.empty() && loaded) {
    const int count = reader.CountChildren("@1");
    for (int i = 1; i <= count; ++i) {
      const std::string path = "@1/@" + std::to_string(i);
      text::Text appkey;
      text::Text appsecret;
      reader.GetAttribute(path, "appkey", appkey);
      reader.GetAttribute(path, "appsecret", appsecret);
      pool.push_back({api::UsableAppkey(appkey), api::UsableAppsecret(appsecret)});
    }
  }
  if (!pool.empty()) return true;
  ui.SetStartupStatus(CredentialLoadFailureText(), kLoadingProgress);
  return false;
}

}  // namespace marrowfin::net
