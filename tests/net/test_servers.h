#pragma once
// In-process loopback servers for the network tests: a raw socket server that records the exact
// bytes of each request and answers with scripted bytes (or never), and a cpp-httplib server.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/endpoints.h"
#include "support/wait.h"

namespace marrowfin::testing {

/// The Accept header of the old browser whose requests the page fetchers copy.
inline const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";

/// Endpoints for tests: direct connections unless connectTo is given.
inline void UseEndpoints(const std::string& connectTo = "", const std::string& vendorBase = "") {
  api::EndpointConfig config;
  config.connectTo = connectTo;
  if (!vendorBase.empty()) config.vendorBase = vendorBase;
  api::SetEndpoints(config);
}

/// An answer that makes RawServer close the connection without sending a byte, as a server does
/// that drops what it was asked.
inline const std::string kHangUp = "(close without answering)";

/// Accepts connections one after another, reads one request from each (head and the body its
/// Content-Length announces), records it, and sends the responder's answer and closes; an empty
/// answer keeps the connection open and silent until the server is destroyed, kHangUp closes it
/// at once. With a drip
/// interval the answer's head goes out at once and its body one byte at a time, the interval
/// between bytes, until it is sent, the client has gone or the server is destroyed.
class RawServer {
 public:
  using Responder = std::function<std::string(const std::string& request)>;

  explicit RawServer(Responder responder,
                     std::chrono::milliseconds dripInterval = std::chrono::milliseconds(0))
      : m_responder(std::move(responder)), m_dripInterval(dripInterval) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 64);
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
  }

  ~RawServer() {
    {
      std::lock_guard lock(m_stopMutex);
      m_stop = true;
    }
    m_stopChanged.notify_all();
    m_thread.join();
    for (int fd : m_silent) ::close(fd);
    ::close(m_listen);
  }

  int port() const { return m_port; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  /// The connect_to value that sends every request to this server.
  std::string ConnectTo() const { return "127.0.0.1:" + std::to_string(m_port); }

  std::vector<std::string> Requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }
  int Connections() const { return m_connections; }

 private:
  void Run() {
    while (!m_stop) {
      pollfd entry{m_listen, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      const int fd = ::accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      ++m_connections;
      const std::string request = ReadRequest(fd);
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
      }
      const std::string answer = m_responder(request);
      if (answer.empty()) {
        m_silent.push_back(fd);
        continue;
      }
      if (answer == kHangUp) {
        ::close(fd);
        continue;
      }
      const bool drip = m_dripInterval.count() > 0;
      const size_t headEnd = answer.find("\r\n\r\n");
      const size_t head = headEnd == std::string::npos ? 0 : headEnd + 4;
      size_t sent = 0;
      while (sent < answer.size() && !m_stop) {
        size_t length = answer.size() - sent;
        if (drip) length = sent < head ? head - sent : 1;
        const ssize_t n = ::send(fd, answer.data() + sent, length, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        // The pace of a slow server is what the test is about: nothing to wait for here but the
        // destructor, which cuts the pause short.
        if (drip) {
          std::unique_lock lock(m_stopMutex);
          m_stopChanged.wait_for(lock, m_dripInterval, [this] { return m_stop.load(); });
        }
      }
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }

  std::string ReadRequest(int fd) {
    std::string data;
    size_t wanted = std::string::npos;
    char buffer[4096];
    while (!m_stop) {
      const size_t headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos && wanted == std::string::npos) {
        wanted = headEnd + 4 + ContentLength(data.substr(0, headEnd));
      }
      if (wanted != std::string::npos && data.size() >= wanted) break;
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }

  static size_t ContentLength(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(head.substr(at + 17));
  }

  Responder m_responder;
  std::chrono::milliseconds m_dripInterval;
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_stopMutex;  // orders m_stop's setting against the pauses between bytes
  std::condition_variable m_stopChanged;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::vector<int> m_silent;  // only the server thread touches it until the destructor joins
};

/// A response of the given status line, header lines (each ending "\r\n") and body; the
/// connection closes after it.
inline std::string RawResponse(const std::string& status, const std::string& headers,
                               const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

/// A cpp-httplib server on an ephemeral loopback port, set up before it starts listening.
class HttpServer {
 public:
  explicit HttpServer(const std::function<void(httplib::Server&)>& setup,
                      size_t keepAliveRequests = 1, const std::string& host = "127.0.0.1")
      : m_host(host) {
    setup(m_server);
    m_server.set_keep_alive_max_count(keepAliveRequests);
    // An idle kept-alive connection holds up stop() for this long.
    m_server.set_keep_alive_timeout(1);
    m_server.set_tcp_nodelay(true);
    m_port = m_server.bind_to_any_port(m_host);
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    EXPECT_TRUE(WaitUntil([this] { return m_server.is_running(); }))
        << "the test server did not start";
  }
  ~HttpServer() {
    m_server.stop();
    m_thread.join();
  }

  int port() const { return m_port; }
  std::string Base() const { return "http://" + m_host + ":" + std::to_string(m_port); }
  /// The connect_to value that sends every request to this server.
  std::string ConnectTo() const { return m_host + ":" + std::to_string(m_port); }

 private:
  std::string m_host;
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace marrowfin::testing
