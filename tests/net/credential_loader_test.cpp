#include "net/credential_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "net/curl_transfer.h"
#include "support/recording_ui.h"
#include "support/wait.h"
#include "test_servers.h"
#include "text/gbk.h"

namespace marrowfin::net {
namespace {

using testing::HttpServer;
using testing::kHangUp;
using testing::RawResponse;
using testing::RawServer;
using testing::RecordingUi;
using testing::UseEndpoints;

// A deadline that the first pause would reach: the loading makes a single attempt.
constexpr std::chrono::milliseconds kOnlyOneAttempt = kCredentialRetryPauses.front();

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

// Answers the requests with answers in turn; the last one answers every later request too.
RawServer::Responder AnswersInTurn(std::vector<std::string> answers) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return [answers = std::move(answers), next](const std::string&) {
    return answers[std::min((*next)++, answers.size() - 1)];
  };
}

class CredentialLoaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    UseEndpoints();
    internal::SimulateHttpUnavailableForTesting(false);
  }

  const api::ApiCredential m_only{"1234567", "abcdefghij"};
  const std::string m_document = RawResponse("200 OK", "Content-Type: text/xml\r\n",
                                             "<keys>" + Child("k", m_only) + "</keys>");
  const std::string m_unreadable = RawResponse("200 OK", "", "<keys><k appkey=\"1\"></keys");
  const std::string m_noChild = RawResponse("200 OK", "", "<keys></keys>");
  const std::string m_errorStatus = RawResponse("503 Service Unavailable", "", "");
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
    EXPECT_FALSE(LoadCredentials(ui, pool, nullptr, kOnlyOneAttempt));
    EXPECT_TRUE(pool.empty());
    EXPECT_EQ(vendor.requests, 1);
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
  EXPECT_FALSE(LoadCredentials(ui, pool, nullptr, kOnlyOneAttempt));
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

// A dropped answer, or an answer that brings no pair, is asked for again after a pause; the
// attempt that brings the document ends the loading as if it had been the first.
TEST_F(CredentialLoaderTest, FailedAttemptsAreMadeAgainUntilTheDocumentComes) {
  const struct {
    const char* what;
    std::vector<std::string> answers;
  } cases[] = {
      {"one dropped answer", {kHangUp, m_document}},
      {"an unreadable document", {m_unreadable, m_document}},
      {"a failure of each kind, then the last attempt",
       {kHangUp, m_noChild, m_errorStatus, m_document}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawServer vendor(AnswersInTurn(c.answers));
    UseEndpoints("", vendor.Base());
    RecordingUi ui;
    api::CredentialPool pool;
    EXPECT_TRUE(LoadCredentials(ui, pool));
    EXPECT_EQ(pool, api::CredentialPool{m_only});
    EXPECT_EQ(vendor.Requests().size(), c.answers.size());
    const std::vector<std::pair<std::string, int>> statuses = {{GBK("正在连接服务器--"), 0},
                                                               {GBK("正在加载预定信息--"), 65}};
    EXPECT_EQ(ui.Statuses(), statuses);
    EXPECT_TRUE(ui.ShownMessages().empty());
  }
}

TEST_F(CredentialLoaderTest, WhenEveryAttemptFailsTheLoadingFails) {
  // The document would come at the attempt after the last.
  RawServer vendor(AnswersInTurn({kHangUp, m_noChild, kHangUp, m_unreadable, m_document}));
  UseEndpoints("", vendor.Base());
  RecordingUi ui;
  api::CredentialPool pool;
  EXPECT_FALSE(LoadCredentials(ui, pool));
  EXPECT_TRUE(pool.empty());
  EXPECT_EQ(vendor.Requests().size(), static_cast<std::size_t>(kCredentialFetchAttempts));
  ASSERT_FALSE(ui.Statuses().empty());
  EXPECT_EQ(ui.Statuses().back().first, CredentialLoadFailureText());
}

// The deadline holds for the attempts together: a server that never answers keeps the first
// attempt to the deadline, and no attempt starts that the deadline would cut off.
TEST_F(CredentialLoaderTest, TheAttemptsTogetherKeepToTheDeadline) {
  {
    RawServer silent([](const std::string&) { return std::string(); });
    UseEndpoints("", silent.Base());
    RecordingUi ui;
    api::CredentialPool pool;
    EXPECT_FALSE(LoadCredentials(ui, pool, nullptr, std::chrono::milliseconds(300)));
    EXPECT_TRUE(pool.empty());
    EXPECT_EQ(ui.Statuses().back().first, CredentialLoadFailureText());
    ASSERT_TRUE(testing::WaitUntil([&] { return !silent.Requests().empty(); }));
    EXPECT_EQ(silent.Requests().size(), 1u);
  }
  {
    // Room for the first pause and a second attempt, not for the second pause.
    RawServer dropping(AnswersInTurn({kHangUp}));
    UseEndpoints("", dropping.Base());
    RecordingUi ui;
    api::CredentialPool pool;
    EXPECT_FALSE(LoadCredentials(ui, pool, nullptr,
                                 kCredentialRetryPauses[0] + kCredentialRetryPauses[1] / 2));
    EXPECT_TRUE(pool.empty());
    EXPECT_GE(dropping.Requests().size(), 1u);
    EXPECT_LE(dropping.Requests().size(), 2u);
  }
}

TEST_F(CredentialLoaderTest, StopEndsTheAttempts) {
  CancelToken stop;
  // Stopped while the first answer is being dropped: no attempt follows.
  RawServer vendor([&stop](const std::string&) {
    stop.Cancel();
    return kHangUp;
  });
  UseEndpoints("", vendor.Base());
  RecordingUi ui;
  api::CredentialPool pool;
  EXPECT_FALSE(LoadCredentials(ui, pool, &stop));
  EXPECT_TRUE(pool.empty());
  EXPECT_EQ(vendor.Requests().size(), 1u);
  // Already stopped: nothing is asked.
  EXPECT_FALSE(LoadCredentials(ui, pool, &stop));
  EXPECT_EQ(vendor.Requests().size(), 1u);
}

// No HTTP facility is no failure that another attempt could mend: the user is told once.
TEST_F(CredentialLoaderTest, WithoutAnHttpFacilityThereIsOneAttempt) {
  internal::SimulateHttpUnavailableForTesting(true);
  UseEndpoints("", "http://127.0.0.1:9");
  RecordingUi ui;
  api::CredentialPool pool;
  EXPECT_FALSE(LoadCredentials(ui, pool));
  EXPECT_EQ(ui.ShownMessages().size(), 1u);
  EXPECT_EQ(ui.Statuses().back().first, CredentialLoadFailureText());
}

}  // namespace
}  // namespace marrowfin::net
