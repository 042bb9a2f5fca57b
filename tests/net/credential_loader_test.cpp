#include "net/credential_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_ui.h"
#include "test_servers.h"
#include "text/gbk.h"

namespace marrowfin::net {
namespace {

using testing::HttpServer;
using testing::RecordingUi;
using testing::UseEndpoints;

// The vendor server: serves document as /logo.xml and counts the requests.
class VendorServer {
 public:
  explicit VendorServer(std::string document)
      : m_document(std::move(document)), m_server([this](httplib::Server& s) {
          s.Get("/logo.xml", [this](const httplib::Request& q, httplib::Response& r) {
            ++requests;
            std::lock_guard lock(m_mutex);
            m_referrer = q.get_header_value("Referrer");
            r.set_content(m_document, "text/xml");
          });
        }) {}
  std::string Base() const { return m_server.Base(); }
  int port() const { return m_server.port(); }

  std::string Referrer() {
    std::lock_guard lock(m_mutex);
    return m_referrer;
  }

  std::atomic<int> requests{0};

 private:
  std::mutex m_mutex;
  std::string m_referrer;
  std::string m_document;
  HttpServer m_server;
};

std::string Child(const std::string& name, const api::ApiCredential& usable) {
  return "<" + name + " appkey=\"" + api::StoredAppkey(usable.appkey) + "\" appsecret=\"" +
         api::StoredAppsecret(usable.appsecret) + "\"></" + name + ">";
}

class CredentialLoaderTest : public ::testing::Test {
 protected:
  void TearDown() override { UseEndpoints(); }
};

TEST_F(CredentialLoaderTest, EveryChildOfTheRootGivesAUsablePairInDocumentOrder) {
  const api::ApiCredential first{"1234567", "abcdefghij"};
  const api::ApiCredential second{"7654321", "0123456789"};
  const api::ApiCredential third{"1111222", "zyxwvutsrq"};
  VendorServer vendor("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<keys>" + Child("k", first) +
                      Child("other", second) + Child("k", third) + "</keys>");
  UseEndpoints("", vendor.Base());
  RecordingUi ui;
  api::CredentialPool pool;
  EXPECT_TRUE(LoadCredentials(ui, pool));
  EXPECT_EQ(pool, (api::CredentialPool{first, second, third}));
  EXPECT_EQ(vendor.requests, 1);
  EXPECT_EQ(vendor.Referrer(), vendor.Base() + "/logo.xml");
  const std::vector<std::pair<std::string, int>> statuses = {{GBK("正在连接服务器--"), 0},
                                                             {GBK("正在加载预定信息--"), 65}};
  EXPECT_EQ(ui.Statuses(), statuses);
  EXPECT_GE(ui.pendingEventCalls.load(), 1);
  EXPECT_TRUE(ui.ShownMessages().empty());
}

TEST_F(CredentialLoaderTest, PairsWithMissingValuesAreKept) {
  const api::ApiCredential full{"1234567", "abcdefghij"};
  VendorServer vendor("<keys><k appkey=\"" + api::StoredAppkey(full.appkey) + "\"></k>" +
                      Child("k", full) + "<k></k></keys>");
  UseEndpoints("", vendor.Base());
  RecordingUi ui;
  api::CredentialPool pool;
  EXPECT_TRUE(LoadCredentials(ui, pool));
  EXPECT_EQ(pool, (api::CredentialPool{{full.appkey, ""}, full, {"", ""}}));
}

TEST_F(CredentialLoaderTest, TheDocumentComesThroughConnectTo) {
  const api::ApiCredential only{"1234567", "abcdefghij"};
  VendorServer vendor("<keys>" + Child("k", only) + "</keys>");
  UseEndpoints("127.0.0.1:" + std::to_string(vendor.port()), "http://vendor.example");
  RecordingUi ui;
  api::CredentialPool pool;
  EXPECT_TRUE(LoadCredentials(ui, pool));
  EXPECT_EQ(pool, api::CredentialPool{only});
  EXPECT_EQ(vendor.Referrer(), "http://vendor.example/logo.xml");
}

TEST_F(CredentialLoaderTest, NoPairMeansFailure) {
  struct Case {
    const char* what;
    std::string document;
  };
  const Case cases[] = {
      {"root without children", "<keys></keys>"},
      {"unreadable document", "<keys><k appkey=\"1\"></keys"},
      {"empty document", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VendorServer vendor(c.document);
    UseEndpoints("", vendor.Base());
    RecordingUi ui;
    api::CredentialPool pool;
    EXPECT_FALSE(LoadCredentials(ui, pool));
    EXPECT_TRUE(pool.empty());
    ASSERT_FALSE(ui.Statuses().empty());
    EXPECT_EQ(ui.Statuses().back(),
              std::make_pair(std::string(GBK("预定信息 加载失败，请重新启动--")), 65));
    EXPECT_EQ(CredentialLoadFailureText(), GBK("预定信息 加载失败，请重新启动--"));
  }
}

TEST_F(CredentialLoaderTest, UnreachableServerMeansFailure) {
  int closedPort = 0;
  {
    testing::RawServer probe([](const std::string&) { return std::string(); });
    closedPort = probe.port();
  }
  UseEndpoints("", "http://127.0.0.1:" + std::to_string(closedPort));
  RecordingUi ui;
  api::CredentialPool pool;
  EXPECT_FALSE(LoadCredentials(ui, pool));
  EXPECT_TRUE(pool.empty());
  EXPECT_TRUE(ui.ShownMessages().empty());
}

// A server that answers, but a byte at a time, keeps every phase within its time-out; the
// deadline of the whole fetch ends start-up's wait all the same, and the failure path runs.
TEST_F(CredentialLoaderTest, AServerThatDripsItsAnswerMeetsTheDeadline) {
  const api::ApiCredential only{"1234567", "abcdefghij"};
  const std::string document =
      "<keys>" + Child("k", only) + Child("k", only) + Child("k", only) + "</keys>";
  // Sent whole, the body would take seconds: many times the deadline below.
  ASSERT_GT(document.size(), 100u);
  testing::RawServer vendor(
      [&document](const std::string&) {
        return testing::RawResponse("200 OK", "Content-Type: text/xml\r\n", document);
      },
      std::chrono::milliseconds(20));
  UseEndpoints("", vendor.Base());
  RecordingUi ui;
  api::CredentialPool pool;
  EXPECT_FALSE(LoadCredentials(ui, pool, nullptr, std::chrono::milliseconds(200)));
  EXPECT_TRUE(pool.empty());
  ASSERT_FALSE(ui.Statuses().empty());
  EXPECT_EQ(ui.Statuses().back().first, CredentialLoadFailureText());
}

}  // namespace
}  // namespace marrowfin::net
