/*
 * Runs a MarketServer on a loopback port that the kernel picks and talks to it over real sockets.
 * Single requests go through the httplib client. Tests that must control which requests share a
 * connection, or see exactly which bytes came before a close, use RawConnection, a non-blocking
 * socket driven by hand. Every request names in its Host header the site it pretends to reach, and
 * the server routes by that name. Most tests use the fixture's 30-item server; others build their
 * own to set a link rate, an outage schedule or capacity. Faults change mid-test through
 * SetFaults, and Stop is how a test ends answers held without end.
 */
#include "market/market_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "api/endpoints.h"
#include "api/xml_document.h"
#include "net/download.h"
#include "support/offer_answer.h"
#include "support/wait.h"
#include "text/gbk.h"
#include "text/text.h"

namespace marrowfin::market {
namespace {

// The field list carried by signed offer.get requests. Its exact text is part of the signed
// message, so any other list needs its own signature.
const std::string kFields =
    "offerId,isPrivate,privateProperties,detailsUrl,type,tradeType,postCategryId,offerStatus,"
    "memberId,subject,details,qualityLevel,imageList,productFeatureList,"
    "isOfferSupportOnlineTrade,tradingType,isSupportMix,unit,priceUnit,amount,amountOnSale,"
    "saledCount,retailPrice,unitPrice,priceRanges,termOfferProcess,freightTemplateId,sendGoodsId,"
    "productUnitWeight,freightType,isSkuOffer,isSkuTradeSupported,skuArray,gmtCreate,gmtModified,"
    "gmtLastRepost,gmtApproved,gmtExpire,skuPics";
// Host name under which the server answers the open API; other paths under it get 404, as
// RoutesByHostName checks.
const std::string kGateway = "gw.open.1688.com";
using testing::kOfferBase;

// Returns the HMAC-SHA1 of message under key as upper-case hex, two characters per digest byte,
// high nibble first: a byte 0x3C becomes "3C". The server rejects the same digest written in lower
// case.
std::string HmacSha1UpperHex(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // OpenSSL writes the digest into digest and its length, 20 for SHA-1, into length; only that
  // many bytes are turned into hex.
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The request target of a signed offer.get request, built the way the program builds it.
std::string OfferTarget(const std::string& appkey, const std::string& secret,
                        const std::string& offerId, const std::string& fields = kFields) {
  // The signed message is the path after /openapi/ followed by each parameter name glued to its
  // value with no separator, in the order _aop_responseFormat (no value), offerId, returnFields.
  // Only the secret keys the HMAC; the appkey is part of the message.
  const std::string signature = HmacSha1UpperHex(secret, "param2/1/cn.alibaba.open/offer.get/" +
                                                             appkey + "_aop_responseFormatofferId" +
                                                             offerId + "returnFields" + fields);
  // The signature goes last and is not part of what it signs; _aop_responseFormat stands with no
  // '=' at all.
  return "/openapi/param2/1/cn.alibaba.open/offer.get/" + appkey + "?offerId=" + offerId +
         "&returnFields=" + fields + "&_aop_responseFormat&_aop_signature=" + signature;
}

// answered is false when no HTTP answer came: refused, dropped or timed out. status and body then
// stay 0 and empty.
struct Reply {
  bool answered = false;
  int status = 0;
  std::string body;
};

// Sends one GET over a fresh connection to loopback with the Host header given.
// set_url_encode(false) sends the target byte for byte, so raw GBK bytes and bare '&' reach the
// server as the test built them.
Reply Get(int port, const std::string& host, const std::string& target, int timeoutMs = 10000) {
  httplib::Client client("127.0.0.1", port);
  client.set_url_encode(false);
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 µs.
  client.set_read_timeout(timeoutMs / 1000, (timeoutMs % 1000) * 1000);
  auto result = client.Get(target, {{"Host", host}});
  // Any transport failure gives a default Reply, with answered false.
  if (!result) return {};
  return {true, result->status, result->body};
}

// A connection driven by hand, so that a test knows which requests share it. Every wait is
// bounded by a generous time-out, so that a fault fails the test instead of hanging it.
class RawConnection {
 public:
  // One parsed answer. headers holds the status line and header lines up to the last CRLF,
  // lower-cased so that a lookup such as "content-length:" ignores the server's letter case.
  struct Answer {
    int status = 0;
    std::string headers;  // lower-cased
    std::string body;
  };

  /// Starts connecting to 127.0.0.1:port without waiting for the connection to be made.
  explicit RawConnection(int port) {
    // Non-blocking, so that connect returns at once and a burst of connections can be opened
    // before any is waited on; every later wait goes through poll.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // EINPROGRESS is the normal result of a non-blocking connect; any other error marks the
    // connection failed, which Connected reports.
    m_failed = rc != 0 && errno != EINPROGRESS;
  }
  ~RawConnection() {
    // A descriptor of -1 from a failed socket call is never passed to close.
    if (m_fd >= 0) ::close(m_fd);
  }
  // Not copyable: two copies would close the same descriptor twice.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  /// Waits until the connection is made; false when it failed.
  bool Connected() {
    // Writability within kWaitMs means the connect has finished, and a refused connect wakes poll
    // too, so SO_ERROR tells success from failure.
    if (m_failed || m_fd < 0) return false;
    pollfd entry{m_fd, POLLOUT, 0};
    if (::poll(&entry, 1, kWaitMs) != 1) return false;
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0;
  }

  /// Sends a keep-alive GET; false when the connection is broken.
  bool Send(const std::string& host, const std::string& target) {
    // No Connection header: HTTP/1.1 keeps the connection alive by default, which lets several
    // requests share it.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
      pollfd entry{m_fd, POLLOUT, 0};
      if (::poll(&entry, 1, kWaitMs) != 1) return false;
      // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than SIGPIPE,
      // which would end the whole test process.
      const ssize_t n = ::send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      // A partial send resumes from sent; zero or an error means the connection is broken.
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  /// Reads one whole answer (its body by Content-Length); false when the connection ends first.
  bool Receive(Answer& answer) {
    std::size_t headerEnd;
    // Reads until the blank line after the headers is buffered; bytes past it may already belong
    // to the body or to the next answer.
    while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore()) return false;
    }
    // headerEnd + 2 keeps the last header's CRLF, so every header line, the last included, ends
    // with a line break.
    answer.headers = m_buffer.substr(0, headerEnd + 2);
    for (char& c : answer.headers)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The status is the number after the first space of the status line: "http/1.1 200 ok" gives
    // 200.
    answer.status = std::atoi(answer.headers.c_str() + answer.headers.find(' ') + 1);
    // 15 is the length of "content-length:", and atol skips the space before the digits; without
    // the header the body counts as empty.
    const std::size_t lengthAt = answer.headers.find("content-length:");
    const std::size_t length =
        lengthAt == std::string::npos
            ? 0
            : static_cast<std::size_t>(std::atol(answer.headers.c_str() + lengthAt + 15));
    // Waits for the whole body: with headerEnd 100 and length 50, 154 bytes must be buffered, 4 of
    // them for the blank line.
    while (m_buffer.size() < headerEnd + 4 + length) {
      if (!ReadMore()) return false;
    }
    answer.body = m_buffer.substr(headerEnd + 4, length);
    // Only this answer's bytes are removed; anything after them stays for the next Receive on a
    // kept-alive connection.
    m_buffer.erase(0, headerEnd + 4 + length);
    return true;
  }

  /// Waits for the server to end the connection; true when it ended (closed or reset) without
  /// having sent a byte, false when something came or it stayed open.
  bool EndsWithoutAByte() {
    pollfd entry{m_fd, POLLIN, 0};
    // Bytes already buffered count as something received, and a poll time-out means the connection
    // stayed open; both give false.
    if (!m_buffer.empty() || ::poll(&entry, 1, kWaitMs) != 1) return false;
    char byte = 0;
    const ssize_t n = ::recv(m_fd, &byte, 1, 0);
    // recv returning 0 is an orderly close and ECONNRESET an abort; both count as ending without a
    // byte, while a byte or any other error does not.
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

  /// Reads until done holds for what has come and not been taken by Receive; false when the
  /// connection ends first.
  bool ReceiveUntil(const std::function<bool(const std::string& received)>& done) {
    // done is checked before any read, so a condition already met by buffered bytes returns at
    // once.
    while (!done(m_buffer)) {
      if (!ReadMore()) return false;
    }
    return true;
  }

  /// Reads until the server closes the connection; whatever came that Receive has not taken.
  std::string ReceiveUntilClosed() {
    // Stops at a close, an error or a kWaitMs pause with no data, and returns the buffer in each
    // case, so a time-out looks like a close here.
    while (ReadMore()) {
    }
    return m_buffer;
  }

 private:
  // Bounds every poll at 20 s, so a server that never answers fails the test rather than hanging
  // it.
  static constexpr int kWaitMs = 20000;

  // Appends at most 16384 bytes from one recv; on time-out, close or error it returns false and
  // leaves the buffer as it was.
  bool ReadMore() {
    pollfd entry{m_fd, POLLIN, 0};
    if (::poll(&entry, 1, kWaitMs) != 1) return false;
    char chunk[16384];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int m_fd = -1;
  bool m_failed = false;
  // Bytes received and not yet taken by Receive; ReceiveUntil and ReceiveUntilClosed see all of
  // it.
  std::string m_buffer;
};

// The queue length the kernel gives the listening socket of port in this process (tcpi_sacked
// of a listening socket is its backlog); -1 when there is none.
int ListenBacklog(int port) {
  // Walks this process's open descriptors; the entry names under /proc/self/fd are descriptor
  // numbers.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    int listening = 0;
    socklen_t size = sizeof listening;
    // SO_ACCEPTCONN fails on descriptors that are not sockets and reads zero on sockets that are
    // not listening; both are skipped.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
      continue;
    }
    sockaddr_in address{};
    socklen_t addressSize = sizeof address;
    // Only an IPv4 listener on this port counts; sin_port is in network byte order, hence ntohs.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port) {
      continue;
    }
    tcp_info info{};
    socklen_t infoSize = sizeof info;
    // A failing TCP_INFO on the matching socket gives -1 at once, without trying other
    // descriptors.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoSize) != 0) return -1;
    return static_cast<int>(info.tcpi_sacked);
  }
  return -1;
}

// The error text of an answer, read from the path "@1/msg"; the load result is ignored, so the
// text is whatever GetNodeText gives for that document.
std::string Msg(const std::string& answer) {
  api::XmlDocument document;
  document.LoadFromBytes(answer, true, true);
  return document.GetNodeText("@1/msg");
}

// Each test gets its own server of 30 items on a kernel-chosen port, destroyed with the fixture.
class MarketServerTest : public ::testing::Test {
 protected:
  // Forces port 0 whatever the options say, so tests never collide on a fixed port. Start returns
  // the port bound, or 0 when it fails, as BusyPortFailsToStart shows.
  void StartWith(MarketOptions options) {
    options.port = 0;
    m_server = std::make_unique<MarketServer>(options);
    m_port = m_server->Start();
    ASSERT_GT(m_port, 0);
  }
  void SetUp() override {
    MarketOptions options;
    options.catalog.items = 30;
    StartWith(options);
  }
  const Catalog& catalog() const { return m_server->catalog(); }
  // Tests sign with the first credential record; the last is invalid, as
  // BadRequestsGetAnErrorAnswerWithMsg asserts.
  const CredentialRecord& Valid() const { return catalog().credentials().front(); }

  std::unique_ptr<MarketServer> m_server;
  int m_port = 0;
};

// A correctly signed request gets exactly the answer the catalog builds: an empty msg, the offer's
// id, and its subject as GBK bytes, not UTF-8.
TEST_F(MarketServerTest, SignedRequestGetsTheOffer) {
  const Offer& offer = catalog().offers()[3];
  const Reply reply =
      Get(m_port, kGateway, OfferTarget(Valid().appkey, Valid().appsecret, offer.offerId));
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, catalog().OfferAnswer(offer));
  api::XmlDocument document;
  ASSERT_TRUE(document.LoadFromBytes(reply.body, true, true));
  EXPECT_EQ(document.GetNodeText("@1/msg"), "");
  EXPECT_EQ(document.GetNodeText(kOfferBase + "offerId"), offer.offerId);
  EXPECT_EQ(document.GetNodeText(kOfferBase + "subject"), text::Utf8ToGbk(offer.subject));
}

// Each case breaks one part of the signing rule. The server must still answer every case, with a
// msg text and no toReturn element.
TEST_F(MarketServerTest, BadRequestsGetAnErrorAnswerWithMsg) {
  const std::string id = catalog().offers()[0].offerId;
  const CredentialRecord& bad = catalog().credentials().back();
  ASSERT_FALSE(bad.valid);
  std::string wrongCase = OfferTarget(Valid().appkey, Valid().appsecret, id);
  // Lower-cases only the signature, which is the text after the last '=' of the target.
  for (std::size_t i = wrongCase.rfind('=') + 1; i < wrongCase.size(); ++i) {
    wrongCase[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(wrongCase[i])));
  }
  // Ends in an empty _aop_signature value.
  const std::string unsignedTarget =
      "/openapi/param2/1/cn.alibaba.open/offer.get/" + Valid().appkey + "?offerId=" + id +
      "&returnFields=" + kFields + "&_aop_responseFormat&_aop_signature=";
  std::string otherOffer = OfferTarget(Valid().appkey, Valid().appsecret, id);
  // Swaps in another offer's id after signing: 8 is the length of "offerId=", so the signature
  // stays that of the first offer.
  otherOffer.replace(otherOffer.find("offerId=" + id) + 8, id.size(),
                     catalog().offers()[1].offerId);
  const struct {
    const char* what;
    std::string target;
  } cases[] = {
      {"unsigned", unsignedTarget},
      {"wrong secret", OfferTarget(Valid().appkey, "0123456789", id)},
      {"lower-case signature", wrongCase},
      {"invalid credential of the document", OfferTarget(bad.appkey, bad.appsecret, id)},
      {"unknown appkey", OfferTarget("7654321", Valid().appsecret, id)},
      {"other field list", OfferTarget(Valid().appkey, Valid().appsecret, id, "offerId,subject")},
      {"signature of another offer", otherOffer},
  };
  for (const auto& c : cases) {
    const Reply reply = Get(m_port, kGateway, c.target);
    ASSERT_TRUE(reply.answered) << c.what;
    EXPECT_FALSE(Msg(reply.body).empty()) << c.what << ": " << reply.body;
    EXPECT_EQ(reply.body.find("toReturn"), std::string::npos) << c.what;
  }
}

// An unknown id is not an error: the answer parses, has no msg, holds exactly one result element,
// and carries no offer subject.
TEST_F(MarketServerTest, UnknownOfferGetsAnAnswerWithoutOfferOrMsg) {
  const Reply reply = Get(m_port, kGateway, OfferTarget(Valid().appkey, Valid().appsecret, "42"));
  ASSERT_TRUE(reply.answered);
  api::XmlDocument document;
  ASSERT_TRUE(document.LoadFromBytes(reply.body, true, true));
  EXPECT_EQ(document.GetNodeText("@1/msg"), "");
  EXPECT_EQ(document.CountChildren("rsp/Responses/Response/Result/result"), 1);
  EXPECT_EQ(document.GetNodeText(kOfferBase + "subject"), "");
}

// Both loopback names of the vendor serve the credential document, and item pages ignore the
// letter case of their host. Each shop host serves its own kinds of listing, and a known path
// under the wrong host gets 404.
TEST_F(MarketServerTest, RoutesByHostName) {
  const Offer& offer = catalog().offers()[0];
  const Listing* shop = catalog().FindListing(ListingKind::kShop, 0);
  const Listing* scid = catalog().FindListing(ListingKind::kScid, 1);
  const Listing* category = catalog().FindListing(ListingKind::kCategoryPath, 2);
  const Listing* offerlist = catalog().FindListing(ListingKind::kOfferlistPath, 3);
  const Listing* search = catalog().FindListing(ListingKind::kKeywords);
  const std::string offerlistTarget = offerlist->address.substr(offerlist->address.find('/', 7));
  const struct {
    std::string host;
    std::string target;
    std::string expected;
  } cases[] = {
      {"127.0.0.1", "/logo.xml", catalog().CredentialDocument()},
      {"localhost", "/logo.xml", catalog().CredentialDocument()},
      // The open API under the vendor's address, for a client without connect_to.
      {"127.0.0.1", OfferTarget(Valid().appkey, Valid().appsecret, offer.offerId),
       catalog().OfferAnswer(offer)},
      {"detail.1688.com", "/offer/" + offer.offerId + ".html", catalog().ItemPage(offer.offerId)},
      {"DETAIL.1688.com", "/offer/" + offer.offerId + ".html", catalog().ItemPage(offer.offerId)},
      {"item.taobao.com", "/item.htm?id=" + offer.offerId, catalog().TaobaoItemPage(offer.offerId)},
      {"shopa.1688.com", "/page/offerlist.htm", catalog().ListingPage(*shop, 1)},
      {"shopa.1688.com", "/page/offerlist.htm?&pageNum=2", catalog().ListingPage(*shop, 2)},
      {"shopb.1688.com", catalog().PageAddress(*scid, 1).substr(21),
       catalog().ListingPage(*scid, 1)},
      {"shopc.1688.com", "/category-" + category->key + ".htm",
       catalog().ListingPage(*category, 1)},
      {"shopc.1688.com", catalog().PageAddress(*category, 1).substr(21),
       catalog().ListingPage(
           *catalog().FindListing(ListingKind::kCatId, "shopc.1688.com", category->key), 1)},
      {"shopd.1688.com", offerlistTarget + "&pageNum=1", catalog().ListingPage(*offerlist, 1)},
      {"shopd.1688.com", "/page/offerlist_" + offerlist->key + ".htm&pageNum=2",
       catalog().ListingPage(*offerlist, 2)},
      {"s.1688.com", search->address.substr(17) + "&pageNum=2", catalog().ListingPage(*search, 2)},
  };
  // Answers are compared byte for byte with what the catalog builds for the same listing and page.
  for (const auto& c : cases) {
    const Reply reply = Get(m_port, c.host, c.target);
    ASSERT_TRUE(reply.answered) << c.host << c.target;
    EXPECT_EQ(reply.status, 200) << c.host << c.target;
    EXPECT_EQ(reply.body, c.expected) << c.host << c.target;
  }
  // An unknown path, an unknown host, and a vendor path asked under the gateway or a shop host all
  // get 404.
  for (const auto& [host, target] :
       std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "/nothing"},
                                                        {"unknown.example", "/logo.xml"},
                                                        {kGateway, "/logo.xml"},
                                                        {"shopa.1688.com", "/logo.xml"}}) {
    const Reply reply = Get(m_port, host, target);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, 404) << host << target;
  }
}

// Fetches every main and description picture of every offer the way the program does. A missing
// picture must answer 404 with an empty body, and any other picture its exact bytes.
TEST_F(MarketServerTest, ServesPicturesUnderTheAddressesTheProgramRequests) {
  int checked = 0;
  int missing = 0;
  for (const Offer& offer : catalog().offers()) {
    std::vector<Picture> pictures = offer.images;
    pictures.insert(pictures.end(), offer.descriptionImages.begin(), offer.descriptionImages.end());
    for (const Picture& picture : pictures) {
      // The program sends "&amp;" as "&" and CJK characters as percent-encoded GBK bytes.
      std::string target;
      for (const char c : Catalog::PictureFetchTarget(picture.url)) {
        // Bytes of 0x80 and above are the GBK bytes of CJK text and are sent percent-encoded, one
        // byte at a time; ASCII bytes go as they are.
        if (static_cast<unsigned char>(c) >= 0x80) {
          target += text::PercentEncodeAll(std::string(1, c));
        } else {
          target += c;
        }
      }
      const Reply reply = Get(m_port, picture.host, target);
      ASSERT_TRUE(reply.answered);
      if (picture.missing) {
        ++missing;
        EXPECT_EQ(reply.status, 404) << picture.url;
        EXPECT_TRUE(reply.body.empty());
      } else {
        EXPECT_EQ(reply.status, 200) << picture.url;
        EXPECT_EQ(reply.body, Catalog::PictureBytes(picture));
        ++checked;
      }
    }
  }
  // More than 30 pictures over 30 offers and at least one missing, so both branches above were
  // taken.
  EXPECT_GT(checked, 30);
  EXPECT_GT(missing, 0);
  // The address as it stands in the answer, "&amp;" and all, is not a picture.
  for (const Offer& offer : catalog().offers()) {
    for (const Picture& picture : offer.descriptionImages) {
      if (picture.url.find("&amp;") == std::string::npos) continue;
      const Reply reply = Get(m_port, picture.host, picture.url.substr(7 + picture.host.size()));
      EXPECT_EQ(reply.status, 404);
      return;
    }
  }
  // Reached only when no offer has such a picture, which would leave the check above untried.
  ADD_FAILURE() << "no description picture with &amp;";
}

// Path counts ignore host and query; target counts are keyed by host plus path and query. /_stats
// reports both as JSON without counting itself, and ResetCounters clears them.
TEST_F(MarketServerTest, CountsRequestsPerPathAndTarget) {
  Get(m_port, "shopa.1688.com", "/page/offerlist.htm?&pageNum=1");
  Get(m_port, "shopa.1688.com", "/page/offerlist.htm?&pageNum=2");
  Get(m_port, "shopa.1688.com", "/page/offerlist.htm?&pageNum=2");
  Get(m_port, "127.0.0.1", "/logo.xml");
  // 3: pages 1 and 2 of the list fall under one path, the repeated page 2 included.
  EXPECT_EQ(m_server->PathCount("/page/offerlist.htm"), 3);
  EXPECT_EQ(m_server->TargetCount("shopa.1688.com/page/offerlist.htm?&pageNum=2"), 2);
  EXPECT_EQ(m_server->TargetCount("shopa.1688.com/page/offerlist.htm?&pageNum=3"), 0);
  EXPECT_EQ(m_server->PathCount("/logo.xml"), 1);
  EXPECT_EQ(m_server->TotalRequests(), 4);

  const Reply stats = Get(m_port, "127.0.0.1", "/_stats");
  ASSERT_TRUE(stats.answered);
  EXPECT_NE(stats.body.find("\"requests\":4,"), std::string::npos) << stats.body;
  EXPECT_NE(stats.body.find("\"/page/offerlist.htm\":3"), std::string::npos);
  EXPECT_NE(stats.body.find("\"shopa.1688.com/page/offerlist.htm?&pageNum=2\":2"),
            std::string::npos);
  EXPECT_EQ(m_server->TotalRequests(), 4) << "/_stats is not counted";

  m_server->ResetCounters();
  EXPECT_EQ(m_server->TotalRequests(), 0);
  EXPECT_TRUE(m_server->PathCounts().empty());
}

// Each description picture is fetched twice, once as raw GBK bytes and once percent-encoded, and
// must count twice under its one address; the server decodes before it counts. An address outside
// the catalog counts toward no picture and no role.
TEST_F(MarketServerTest, CountsRequestsPerPictureWhateverTheAddressForm) {
  const Offer* withCjk = nullptr;
  for (const Offer& offer : catalog().offers()) {
    for (const Picture& picture : offer.descriptionImages) {
      // Keeps the last offer with a description picture whose address holds this CJK text, so that
      // the raw and encoded targets differ.
      if (picture.url.find("细节图") != std::string::npos) withCjk = &offer;
    }
  }
  ASSERT_NE(withCjk, nullptr);
  // Each description picture twice, as the program's first download (raw GBK bytes) and its
  // second (percent-encoded), one main picture once; a missing picture's 404 counts too.
  for (const Picture& picture : withCjk->descriptionImages) {
    const std::string raw = Catalog::PictureFetchTarget(picture.url);
    std::string encoded;
    for (const char c : raw) {
      encoded += static_cast<unsigned char>(c) >= 0x80 ? text::PercentEncodeAll(std::string(1, c))
                                                       : std::string(1, c);
    }
    EXPECT_TRUE(Get(m_port, picture.host, raw).answered);
    EXPECT_TRUE(Get(m_port, picture.host, encoded).answered);
  }
  const Picture& main = withCjk->images.front();
  Get(m_port, main.host, Catalog::PictureFetchTarget(main.url));
  Get(m_port, main.host, "/img/ibank/2014/not-in-the-catalog.jpg");

  for (const Picture& picture : withCjk->descriptionImages) {
    EXPECT_EQ(m_server->PictureRequests(picture.url), 2) << picture.url;
  }
  EXPECT_EQ(m_server->PictureRequests(main.url), 1);
  // Per-role totals add up over all addresses: two requests for each description picture.
  EXPECT_EQ(m_server->PictureRequests(PictureRole::kDescription),
            2 * static_cast<long long>(withCjk->descriptionImages.size()));
  EXPECT_EQ(m_server->PictureRequests(PictureRole::kMain), 1);
  EXPECT_EQ(m_server->PictureRequests(PictureRole::kBackground), 0);

  // Keeps the last missing main picture of any offer; its 404 still counts as a request for it.
  const Picture* missing = nullptr;
  for (const Offer& offer : catalog().offers()) {
    for (const Picture& picture : offer.images) {
      if (picture.missing) missing = &picture;
    }
  }
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(Get(m_port, missing->host, Catalog::PictureFetchTarget(missing->url)).status, 404);
  EXPECT_EQ(m_server->PictureRequests(missing->url), 1);

  const Reply stats = Get(m_port, "127.0.0.1", "/_stats");
  // main is 2 by now: the main picture and the missing one. /_stats lists the roles in this fixed
  // order.
  const std::string roles = "\"pictureRequests\":{\"main\":2,\"description\":" +
                            std::to_string(2 * withCjk->descriptionImages.size()) +
                            ",\"background\":0,\"sku\":0}";
  EXPECT_NE(stats.body.find(roles), std::string::npos) << stats.body;
  // ResetCounters clears per-address and per-role counts alike.
  m_server->ResetCounters();
  EXPECT_EQ(m_server->PictureRequests(main.url), 0);
  EXPECT_EQ(m_server->PictureRequests(PictureRole::kDescription), 0);
}

// /_catalog starts with the offer count, then gives each role its tally, in the order main,
// description, background, sku.
TEST_F(MarketServerTest, CatalogCountsAnswerUnderTheVendorHost) {
  const Reply reply = Get(m_port, "127.0.0.1", "/_catalog");
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, m_server->CatalogJson());
  std::string expected = "{\"offers\":30,\"pictures\":{";
  const char* names[] = {"main", "description", "background", "sku"};
  for (int role = 0; role < kPictureRoleCount; ++role) {
    const PictureTally tally = catalog().CountPictures(static_cast<PictureRole>(role));
    expected += std::string(role ? "," : "") + "\"" + names[role] +
                "\":{\"pictures\":" + std::to_string(tally.pictures) +
                ",\"missing\":" + std::to_string(tally.missing) +
                ",\"addresses\":" + std::to_string(tally.addresses) +
                ",\"bytes\":" + std::to_string(tally.bytes) + "}";
  }
  // One character past expected must be the closing brace of the pictures object; fields after it
  // are not compared.
  EXPECT_EQ(reply.body.substr(0, expected.size() + 1), expected + "}");
  EXPECT_NE(reply.body.find(",\"uniquePictureAddresses\":"), std::string::npos);
  // /_catalog is not counted as a request and answers only under the vendor host.
  EXPECT_EQ(m_server->TotalRequests(), 0) << "/_catalog is not counted";
  EXPECT_EQ(Get(m_port, kGateway, "/_catalog").status, 404);
}

// The request target the program sends for a picture address: "&amp;" as "&", CJK characters of
// the path as percent-encoded GBK bytes.
std::string ProgramTarget(const std::string& url) {
  std::string target;
  for (const char c : Catalog::PictureFetchTarget(url)) {
    target += static_cast<unsigned char>(c) >= 0x80 ? text::PercentEncodeAll(std::string(1, c))
                                                    : std::string(1, c);
  }
  return target;
}

// The integer after the first "name": key in json, or -1 when there is none; +3 skips the two
// quotes and the colon. Nothing is parsed, so the first match wins wherever it is nested.
long long JsonNumber(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"" + name + "\":");
  return at == std::string::npos ? -1 : std::atoll(json.c_str() + at + name.size() + 3);
}

// With sharedDescriptionPercent at 50, the same description address shows under several offers.
// Every showing is fetched, so request counts must equal showings. Bytes and address counts must
// count each distinct address once.
TEST(MarketServerPictureTest, UniquePictureCountsAreWhatAClientDownloads) {
  MarketOptions options;
  options.port = 0;
  options.catalog = {.items = 12,
                     .shops = 2,
                     .descriptionPictures = 8,
                     .pictureKb = 3,
                     .sharedDescriptionPercent = 50};
  MarketServer server(options);
  const int port = server.Start();
  ASSERT_GT(port, 0);
  const Catalog& catalog = server.catalog();
  // Every picture where an offer shows it, repeats included; each distinct address's body
  // counted once.
  long long pictures[kPictureRoleCount] = {};
  long long bytes[kPictureRoleCount] = {};
  long long served = 0;
  std::set<std::string> seen;
  for (const Offer& offer : catalog.offers()) {
    std::vector<std::string> urls;
    for (const auto* shown :
         {&offer.images, &offer.descriptionImages, &offer.descriptionBackgrounds}) {
      for (const Picture& picture : *shown) urls.push_back(picture.url);
    }
    for (const SkuPicture& sku : offer.skuPictures) urls.push_back(sku.url);
    for (const std::string& url : urls) {
      const std::string host = url.substr(7, url.find('/', 7) - 7);
      const Reply reply = Get(port, host, ProgramTarget(url));
      ASSERT_TRUE(reply.answered) << url;
      const Picture* picture = catalog.FindPicture(host, Catalog::PictureFetchTarget(url));
      ASSERT_NE(picture, nullptr) << url;
      const auto role = static_cast<std::size_t>(picture->role);
      ++pictures[role];
      served += static_cast<long long>(reply.body.size());
      // served adds every body; a role's unique bytes grow only on an address's first showing.
      if (seen.insert(url).second) bytes[role] += static_cast<long long>(reply.body.size());
    }
  }
  const std::string catalogJson = Get(port, "127.0.0.1", "/_catalog").body;
  const std::string stats = Get(port, "127.0.0.1", "/_stats").body;
  long long allBytes = 0;
  for (int role = 0; role < kPictureRoleCount; ++role) {
    SCOPED_TRACE(role);
    const PictureTally tally = catalog.CountPictures(static_cast<PictureRole>(role));
    EXPECT_EQ(tally.pictures, pictures[role]);
    EXPECT_EQ(tally.bytes, bytes[role]);
    EXPECT_EQ(server.PictureRequests(static_cast<PictureRole>(role)), pictures[role]);
    EXPECT_EQ(server.PictureAddresses(static_cast<PictureRole>(role)), tally.addresses);
    allBytes += bytes[role];
  }
  const PictureTally description = catalog.CountPictures(PictureRole::kDescription);
  // Sharing made at least one description address show more than once.
  EXPECT_LT(description.addresses, description.pictures) << "no address shown twice";
  EXPECT_EQ(JsonNumber(catalogJson, "uniquePictureBytes"), allBytes);
  EXPECT_EQ(JsonNumber(catalogJson, "uniquePictureAddresses"), static_cast<long long>(seen.size()));
  // Body bytes sent count every picture answer, repeats included, unlike uniquePictureBytes.
  EXPECT_EQ(server.BodyBytesSent().pictures, served);
  EXPECT_NE(stats.find("\"bodyBytes\":{\"pictures\":" + std::to_string(served) + ","),
            std::string::npos)
      << stats;
  EXPECT_NE(stats.find("\"pictureAddresses\":{\"main\":" +
                       std::to_string(server.PictureAddresses(PictureRole::kMain)) + ","),
            std::string::npos)
      << stats;
}

// At 8 Mbit/s four 100 KB pictures fetched at once must all arrive whole, and a small answer after
// them too; the pace itself is LinkBudget's own test. At 0.001 Mbit/s, 125 bytes a second, one
// picture would need far longer than the test runs, so Stop must cut it off.
TEST(MarketServerLinkTest, ConnectionsShareTheLinksRateAndStopEndsAHeldAnswer) {
  MarketOptions options;
  options.port = 0;
  options.linkMbps = 8;  // 1 MB/s
  options.catalog = {.items = 2, .mainPictures = 2, .plainPictures = true, .pictureKb = 100};
  MarketServer server(options);
  const int port = server.Start();
  ASSERT_GT(port, 0);
  std::vector<const Picture*> pictures;
  for (const Offer& offer : server.catalog().offers()) {
    for (const Picture& picture : offer.images) pictures.push_back(&picture);
  }
  // Two offers with two main pictures each.
  ASSERT_EQ(pictures.size(), 4u);
  // Four 100 KB pictures at once come whole through the shared link (its pace is the budget's,
  // tested with a clock of its own).
  std::vector<std::future<Reply>> replies;
  for (const Picture* picture : pictures) {
    replies.push_back(std::async(std::launch::async, [port, picture] {
      return Get(port, picture->host, Catalog::PictureFetchTarget(picture->url));
    }));
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const Reply reply = replies[i].get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, Catalog::PictureBytes(*pictures[i]));
  }
  EXPECT_EQ(Get(port, "127.0.0.1", "/logo.xml").body, server.catalog().CredentialDocument());

  // A link so slow that an answer would take days: Stop ends it mid-body.
  options.linkMbps = 0.001;
  MarketServer slow(options);
  const int slowPort = slow.Start();
  ASSERT_GT(slowPort, 0);
  RawConnection connection(slowPort);
  ASSERT_TRUE(connection.Connected());
  ASSERT_TRUE(connection.Send(pictures[0]->host, Catalog::PictureFetchTarget(pictures[0]->url)));
  // Waits for the headers, so that Stop comes after the answer has begun.
  ASSERT_TRUE(connection.ReceiveUntil(
      [](const std::string& received) { return received.find("\r\n\r\n") != std::string::npos; }));
  slow.Stop();
  const std::string received = connection.ReceiveUntilClosed();
  // Everything that came, headers included, is under 100 KB, so the body was cut short.
  EXPECT_LT(received.size(), 100u * 1024) << "the whole body came";
}

// Forty requests over one kept-alive connection. No answer carries "connection: close", and the
// server counts a single connection.
TEST_F(MarketServerTest, KeptAliveConnectionServesManyRequests) {
  const std::string document = catalog().CredentialDocument();
  RawConnection connection(m_port);
  ASSERT_TRUE(connection.Connected());
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(connection.Send("127.0.0.1", "/logo.xml"));
    RawConnection::Answer answer;
    ASSERT_TRUE(connection.Receive(answer)) << "the server closed the connection";
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, document);
    EXPECT_EQ(answer.headers.find("connection: close"), std::string::npos);
  }
  EXPECT_EQ(m_server->TotalRequests(), 40);
  EXPECT_EQ(m_server->Connections(), 1);
}

// Opens 100 connections before reading any. All must be accepted and answered, and the listen
// queue must hold at least that many.
TEST_F(MarketServerTest, BurstOfConnectionsIsQueuedAndAnswered) {
  constexpr int kBurst = 100;
  // The library alone would queue 5; a SYN beyond the queue is dropped and resent a second later.
  EXPECT_GE(ListenBacklog(m_port), kBurst);
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < kBurst; ++i) connections.push_back(std::make_unique<RawConnection>(m_port));
  int answered = 0;
  for (auto& connection : connections) {
    RawConnection::Answer answer;
    if (connection->Connected() && connection->Send("127.0.0.1", "/logo.xml") &&
        connection->Receive(answer) && answer.status == 200) {
      ++answered;
    }
  }
  EXPECT_EQ(answered, kBurst);
  EXPECT_EQ(m_server->Connections(), kBurst);
}

// 200 connections, each held by a request to a hanging path. Every one must reach a handler, so
// the default thread count covers them all, and a further request still gets 200.
TEST(MarketServerCapacityTest, DefaultServesEveryConnectionOfFiveWorkersAtOnce) {
  // Five workers, eight connections each to five hosts, all open at once: a hanging request holds
  // its connection's thread just as a kept-alive connection waiting for its next request does.
  constexpr int kConnections = 5 * 8 * 5;
  MarketOptions options;
  options.port = 0;
  options.catalog.items = 4;
  options.faults.hangPaths = {"/hang"};
  MarketServer server(options);
  const int port = server.Start();
  ASSERT_GT(port, 0);
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < kConnections; ++i) {
    connections.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(connections.back()->Connected());
    ASSERT_TRUE(connections.back()->Send("127.0.0.1", "/hang"));
  }
  // The result of WaitUntil is not checked here; the EXPECT below reports any shortfall.
  testing::WaitUntil([&] { return server.faultCounts().hung >= kConnections; });
  EXPECT_EQ(server.faultCounts().hung, kConnections) << "some connections found no thread";
  EXPECT_EQ(Get(port, "127.0.0.1", "/logo.xml").status, 200);
  server.Stop();
}

// Longer than any test runs: an answer held that long is still held when the server stops.
constexpr int kLongerThanTheTestMs = 600'000;

// Picture latency holds only picture answers and latency holds all answers. A picture latency of
// -1 means pictures wait as long as the rest.
TEST_F(MarketServerTest, LatencyHoldsAnswersBackAndPictureLatencyOnlyPictures) {
  const Picture& picture = catalog().offers()[0].images[0];
  const std::string pictureTarget = Catalog::PictureFetchTarget(picture.url);
  const Reply prompt = Get(m_port, picture.host, pictureTarget);
  ASSERT_EQ(prompt.status, 200);
  // A held answer comes whole once its latency has passed.
  FaultOptions faults;
  faults.pictureLatencyMs = 300;
  m_server->SetFaults(faults);
  const Reply delayed = Get(m_port, picture.host, pictureTarget);
  EXPECT_EQ(delayed.status, 200);
  EXPECT_EQ(delayed.body, prompt.body);

  // Answers held for longer than the test are still held when the server stops, which ends them
  // unanswered; without their latency they would have gone out at once.
  const auto held = [&](const std::string& host, const std::string& target) {
    return std::async(std::launch::async, [port = m_port, host, target] {
      return Get(port, host, target, static_cast<int>(testing::kWaitLimit.count()));
    });
  };
  faults.pictureLatencyMs = kLongerThanTheTestMs;
  m_server->SetFaults(faults);
  auto heldPicture = held(picture.host, pictureTarget);
  // The third request for this picture: the prompt one, the delayed one, and the held one now
  // reaching the server.
  ASSERT_TRUE(testing::WaitUntil([&] { return m_server->PictureRequests(picture.url) == 3; }));
  EXPECT_EQ(Get(m_port, "127.0.0.1", "/logo.xml").status, 200) << "only pictures wait";

  faults.latencyMs = kLongerThanTheTestMs;
  faults.pictureLatencyMs = -1;  // pictures wait as long as the rest
  m_server->SetFaults(faults);
  auto heldLogo = held("127.0.0.1", "/logo.xml");
  auto heldPictureToo = held(picture.host, pictureTarget);
  ASSERT_TRUE(testing::WaitUntil([&] {
    // Logo requests: the one answered under picture latency plus the held one. Picture requests
    // reach 4 with the second held picture.
    return m_server->PathCount("/logo.xml") == 2 && m_server->PictureRequests(picture.url) == 4;
  }));
  m_server->Stop();
  // Stop ends every held request, so each future is ready within the wait limit and none holds a
  // 200.
  for (auto* answer : {&heldPicture, &heldLogo, &heldPictureToo}) {
    ASSERT_EQ(answer->wait_for(testing::kWaitLimit), std::future_status::ready);
    const Reply reply = answer->get();
    EXPECT_FALSE(reply.answered && reply.status == 200) << reply.status;
  }
}

// A fail rate of 1 drops or garbles every answer, by mode. Garbling keeps status 200 and the body
// length but changes the bytes.
TEST_F(MarketServerTest, FailRateDropsOrGarblesAnswers) {
  const std::string document = catalog().CredentialDocument();
  FaultOptions faults;
  faults.failRate = 1.0;
  faults.failMode = FailMode::kDrop;
  m_server->SetFaults(faults);
  EXPECT_FALSE(Get(m_port, "127.0.0.1", "/logo.xml").answered);
  EXPECT_EQ(m_server->faultCounts().dropped, 1);

  faults.failMode = FailMode::kGarbage;
  m_server->SetFaults(faults);
  Reply garbled = Get(m_port, "127.0.0.1", "/logo.xml");
  ASSERT_TRUE(garbled.answered);
  EXPECT_EQ(garbled.status, 200);
  EXPECT_EQ(garbled.body.size(), document.size());
  EXPECT_NE(garbled.body, document);
  EXPECT_EQ(m_server->faultCounts().garbled, 1);

  // A prefix confines the faults; a share below 1 fails some answers and passes others.
  faults.failMode = FailMode::kEither;
  faults.failRate = 0.5;
  faults.faultPathPrefix = "/logo";
  m_server->SetFaults(faults);
  int good = 0;
  int bad = 0;
  for (int i = 0; i < 40; ++i) {
    const Reply reply = Get(m_port, "127.0.0.1", "/logo.xml");
    (reply.answered && reply.body == document ? good : bad)++;
    // Item pages lie outside the "/logo" prefix, so they always answer unchanged.
    EXPECT_EQ(Get(m_port, "detail.1688.com", "/offer/1.html").body, catalog().ItemPage("1"));
  }
  EXPECT_GT(good, 0);
  EXPECT_GT(bad, 0);
  const FaultCounts counts = m_server->faultCounts();
  // 2 for the first two requests plus each bad one of the 40; both modes occur more than once
  // across them.
  EXPECT_EQ(counts.dropped + counts.garbled, 2 + bad);
  EXPECT_GT(counts.dropped, 1);
  EXPECT_GT(counts.garbled, 1);
}

// With 64-byte pieces 20 ms apart, the body still arrives whole and unchanged.
TEST_F(MarketServerTest, SlowDripDeliversTheWholeBodyInPieces) {
  FaultOptions faults;
  faults.slowDripMs = 20;
  faults.slowDripBytes = 64;
  m_server->SetFaults(faults);
  const std::string document = catalog().CredentialDocument();
  const Reply reply = Get(m_port, "127.0.0.1", "/logo.xml");
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.body, document);

  // With a pause longer than the test the first piece comes, and nothing more until the server
  // stops, which ends the answer there.
  ASSERT_GT(document.size(), 64u);
  faults.slowDripMs = kLongerThanTheTestMs;
  m_server->SetFaults(faults);
  RawConnection connection(m_port);
  ASSERT_TRUE(connection.Connected());
  ASSERT_TRUE(connection.Send("127.0.0.1", "/logo.xml"));
  // Offset of the body in what came: four past the blank line, or npos until the headers are
  // complete.
  const auto bodyStart = [](const std::string& received) {
    const std::size_t headEnd = received.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string::npos : headEnd + 4;
  };
  ASSERT_TRUE(connection.ReceiveUntil([&](const std::string& received) {
    return bodyStart(received) != std::string::npos && received.size() >= bodyStart(received) + 64;
  }));
  m_server->Stop();
  const std::string received = connection.ReceiveUntilClosed();
  // Exactly the first 64-byte piece came before Stop closed the connection.
  EXPECT_EQ(received.substr(bodyStart(received)), document.substr(0, 64));
}

// A star pattern in hangPaths matches the item page. Its request is counted as hung and held while
// other paths still answer. Stop then ends it without a 200 and leaves the server not running.
TEST_F(MarketServerTest, HangingPathIsNeverAnsweredButStopEndsIt) {
  FaultOptions faults;
  faults.hangPaths = {"/offer/*"};
  m_server->SetFaults(faults);
  auto hanging = std::async(std::launch::async, [port = m_port] {
    return Get(port, "detail.1688.com", "/offer/1.html", 30000);
  });
  testing::WaitUntil([&] { return m_server->faultCounts().hung != 0; });
  // Exactly one request is hung, so the logo request below is not held with it.
  ASSERT_EQ(m_server->faultCounts().hung, 1);
  EXPECT_EQ(Get(m_port, "127.0.0.1", "/logo.xml").status, 200) << "other paths still answer";
  // "Never" has no moment to wait for: a short window is the only way to look for an answer that
  // must not come (the hang itself is proven by the count above and the stop below).
  EXPECT_EQ(hanging.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  m_server->Stop();
  ASSERT_EQ(hanging.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const Reply reply = hanging.get();
  EXPECT_FALSE(reply.answered && reply.status == 200);
  EXPECT_FALSE(m_server->IsRunning());
}

// While in an outage the server accepts each new connection and ends it without a byte, whatever
// the host or path, hanging and unknown ones included. A kept-alive connection is ended on its
// next request. /_stats and /_catalog still answer, and each dropped request still counts as a
// request.
TEST_F(MarketServerTest, OutageEndsEveryConnectionWithoutAnswerButControlPathsAnswer) {
  FaultOptions faults;
  faults.hangPaths = {"/hang"};
  m_server->SetFaults(faults);
  const Offer& offer = catalog().offers()[0];
  const Picture* picture = nullptr;
  const Picture* missing = nullptr;
  for (const Offer& o : catalog().offers()) {
    // Keeps the last present and the last missing main picture over all offers.
    for (const Picture& p : o.images) (p.missing ? missing : picture) = &p;
  }
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(missing, nullptr);
  const struct {
    std::string host;
    std::string target;
  } cases[] = {
      {"127.0.0.1", "/logo.xml"},
      {kGateway, OfferTarget(Valid().appkey, Valid().appsecret, offer.offerId)},
      {"detail.1688.com", "/offer/" + offer.offerId + ".html"},
      {"shopa.1688.com", "/page/offerlist.htm?&pageNum=2"},
      {picture->host, Catalog::PictureFetchTarget(picture->url)},
      {missing->host, Catalog::PictureFetchTarget(missing->url)},
      {"127.0.0.1", "/hang"},
      {"unknown.example", "/"},
  };

  RawConnection keptAlive(m_port);
  ASSERT_TRUE(keptAlive.Connected());
  RawConnection::Answer answer;
  ASSERT_TRUE(keptAlive.Send("127.0.0.1", "/logo.xml"));
  ASSERT_TRUE(keptAlive.Receive(answer));
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(m_server->InOutage());

  m_server->StartOutage();
  EXPECT_TRUE(m_server->InOutage());
  for (const auto& c : cases) {
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Connected()) << "a new connection is accepted, then ended";
    ASSERT_TRUE(connection.Send(c.host, c.target));
    EXPECT_TRUE(connection.EndsWithoutAByte()) << c.host << c.target;
  }
  ASSERT_TRUE(keptAlive.Send(picture->host, Catalog::PictureFetchTarget(picture->url)));
  EXPECT_TRUE(keptAlive.EndsWithoutAByte()) << "a kept-alive connection is ended too";

  // Eight cases plus the kept-alive connection's second request.
  const long long dropped = static_cast<long long>(std::size(cases)) + 1;
  const Reply stats = Get(m_port, "127.0.0.1", "/_stats");
  ASSERT_TRUE(stats.answered);
  EXPECT_EQ(stats.status, 200);
  EXPECT_NE(stats.body.find("\"outageDropped\":" + std::to_string(dropped) + ",\"outage\":true"),
            std::string::npos)
      << stats.body;
  const Reply counts = Get(m_port, "localhost", "/_catalog");
  ASSERT_TRUE(counts.answered);
  EXPECT_EQ(counts.body, m_server->CatalogJson());
  EXPECT_EQ(m_server->faultCounts().outageDropped, dropped);
  EXPECT_EQ(m_server->faultCounts().hung, 0) << "the outage ends a hanging path's request too";
  // Dropped requests are counted as requests all the same, pictures included.
  EXPECT_EQ(m_server->TotalRequests(), 1 + dropped);
  // /logo.xml: once before the outage and once as a case in it.
  EXPECT_EQ(m_server->PathCount("/logo.xml"), 2);
  // The picture: once as a case and once on the kept-alive connection.
  EXPECT_EQ(m_server->PictureRequests(picture->url), 2);
  EXPECT_EQ(m_server->PictureRequests(missing->url), 1);

  m_server->EndOutage();
  EXPECT_FALSE(m_server->InOutage());
  for (const auto& c : cases) {
    // The hanging path would hold the connection, so it is left out once the outage is over.
    if (c.target == "/hang") continue;
    RawConnection connection(m_port);
    ASSERT_TRUE(connection.Connected());
    ASSERT_TRUE(connection.Send(c.host, c.target));
    EXPECT_TRUE(connection.Receive(answer)) << c.host << c.target;
  }
  // Nothing more is counted as dropped after EndOutage.
  EXPECT_EQ(m_server->faultCounts().outageDropped, dropped);
  EXPECT_NE(Get(m_port, "127.0.0.1", "/_stats").body.find("\"outage\":false"), std::string::npos);
}

// What the program's own client makes of an outage: a transport failure, never an answer with a
// status, on the connection it kept alive as much as on a new one.
TEST_F(MarketServerTest, OutageIsATransportFailureForTheProgramsDownloads) {
  // Restores the default endpoints on every exit, ASSERT failures included, so later tests do not
  // reach this server.
  struct EndpointsBack {
    ~EndpointsBack() { api::SetEndpoints({}); }
  } endpointsBack;
  api::EndpointConfig endpoints;
  // Points the program's downloads at this server, vendorBase for vendor addresses and connectTo
  // for the named hosts.
  endpoints.vendorBase = m_server->BaseUrl();
  endpoints.connectTo = m_server->ConnectTo();
  api::SetEndpoints(endpoints);
  const Picture* picture = nullptr;
  for (const Picture& p : catalog().offers()[0].images) {
    if (!p.missing) picture = &p;
  }
  ASSERT_NE(picture, nullptr);
  const std::string address = "http://" + picture->host + Catalog::PictureFetchTarget(picture->url);
  const std::string bytes = Catalog::PictureBytes(*picture);
  auto asString = [](const text::Bytes& body) { return std::string(body.begin(), body.end()); };

  net::TransferResult result = net::DownloadBytes(address);
  ASSERT_EQ(result.status, net::TransferStatus::kCompleted);
  EXPECT_EQ(asString(result.body), bytes);

  m_server->StartOutage();
  result = net::DownloadBytes(address);
  // A transport failure with no status and no body, not an HTTP error answer.
  EXPECT_EQ(result.status, net::TransferStatus::kUnreachable);
  EXPECT_TRUE(result.body.empty());
  result = net::DownloadBytes(m_server->BaseUrl() + "/logo.xml");
  EXPECT_EQ(result.status, net::TransferStatus::kUnreachable);
  const long long dropped = m_server->faultCounts().outageDropped;
  // Only a lower bound is checked, and the request total is tied to whatever number was counted.
  EXPECT_GE(dropped, 2);
  EXPECT_EQ(m_server->TotalRequests(), 1 + dropped);

  m_server->EndOutage();
  result = net::DownloadBytes(address);
  ASSERT_EQ(result.status, net::TransferStatus::kCompleted);
  EXPECT_EQ(asString(result.body), bytes);
  EXPECT_EQ(m_server->faultCounts().outageDropped, dropped);
}

// With outageAtMs 100 and outageForMs 2000, the server enters an outage on its own shortly after
// Start and leaves it about 2 s later.
TEST(MarketServerOutageTest, OptionsScheduleAnOutageAfterStart) {
  MarketOptions options;
  options.port = 0;
  options.catalog.items = 4;
  options.outageAtMs = 100;
  options.outageForMs = 2000;
  MarketServer server(options);
  const int port = server.Start();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return server.InOutage(); }));
  RawConnection during(port);
  ASSERT_TRUE(during.Connected());
  ASSERT_TRUE(during.Send("127.0.0.1", "/logo.xml"));
  EXPECT_TRUE(during.EndsWithoutAByte());
  // The one connection made during the outage is its only drop.
  EXPECT_EQ(server.faultCounts().outageDropped, 1);

  ASSERT_TRUE(testing::WaitUntil([&] { return !server.InOutage(); }));
  const Reply after = Get(port, "127.0.0.1", "/logo.xml");
  ASSERT_TRUE(after.answered);
  EXPECT_EQ(after.status, 200);
  // The request after the outage is answered, and the drop count stays at 1.
  EXPECT_EQ(server.faultCounts().outageDropped, 1);
}

// Stop on a server never started, and Stop called twice, both return normally. A second Start
// returns the port already bound, and after Stop the port answers nothing.
TEST(MarketServerLifecycleTest, StopsWithoutStartAndTwice) {
  MarketOptions options;
  options.port = 0;
  options.catalog.items = 4;
  MarketServer idle(options);
  idle.Stop();
  MarketServer server(options);
  const int port = server.Start();
  ASSERT_GT(port, 0);
  EXPECT_EQ(server.Start(), port);
  EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(port));
  server.Stop();
  server.Stop();
  // A 1 s read time-out keeps this check short if something still listens.
  EXPECT_FALSE(Get(port, "127.0.0.1", "/logo.xml", 1000).answered);
}

// Start returns 0 when another server already holds the port.
TEST(MarketServerLifecycleTest, BusyPortFailsToStart) {
  MarketOptions options;
  options.port = 0;
  options.catalog.items = 4;
  MarketServer first(options);
  const int port = first.Start();
  ASSERT_GT(port, 0);
  options.port = port;
  MarketServer second(options);
  EXPECT_EQ(second.Start(), 0);
}

}  // namespace
}  // namespace marrowfin::market
