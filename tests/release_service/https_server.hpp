#pragma once

// A small HTTP/1.1 server on loopback, with TLS from a test authority or in the clear, whose
// routes can answer slowly, stall or never end: the cases an updater must survive. Every
// connection runs on a thread of its own and is closed after one response.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/release_service/loopback_acceptor.hpp"
#include "tests/release_service/test_pki.hpp"

namespace dovra::release_service {

struct HttpRequest {
  std::string method;
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names in lower case
};

class Connection {
 public:
  // Sends bytes; false once the peer is gone or the server stops.
  bool send(std::string_view bytes);
  // Waits, ending early when the server stops; false then.
  bool pause(std::chrono::milliseconds time);

 private:
  friend class HttpsServer;
  Connection(int fd, SSL* ssl, class HttpsServer& server) : fd_(fd), ssl_(ssl), server_(server) {}
  int fd_;
  SSL* ssl_;
  HttpsServer& server_;
};

using Handler = std::function<void(const HttpRequest&, Connection&)>;

// A complete response with Content-Length and Connection: close.
std::string response_text(int status, std::string_view reason, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers = {});
// Handlers for the common cases.
Handler respond(int status, std::string body, std::string content_type = "application/json");
Handler redirect_to(std::string location);

class HttpsServer {
 public:
  // With an identity: HTTPS; without: plain HTTP. Listens on 127.0.0.1, on the port given
  // (a program built for a fixed origin) or else one picked free.
  explicit HttpsServer(std::optional<ServerIdentity> identity, std::uint16_t port = 0);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return acceptor_->port(); }
  // "https://127.0.0.1:<port>" (or http).
  std::string origin() const;
  void on(const std::string& path, Handler handler);

  int connections() const { return acceptor_->connections(); }
  std::vector<HttpRequest> requests() const;

 private:
  friend class Connection;
  void serve(int fd);
  bool stopping() const { return stopping_; }

  SSL_CTX* context_ = nullptr;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, Handler> routes_;
  std::vector<HttpRequest> requests_;
  // Last: its workers use everything above.
  std::optional<LoopbackAcceptor> acceptor_;
};

// An HTTP proxy that tunnels CONNECT requests to loopback ports and remembers their targets.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const { return acceptor_->port(); }
  std::vector<std::string> tunnels() const;

 private:
  void tunnel(int client);

  mutable std::mutex mutex_;
  std::vector<std::string> tunnels_;
  std::optional<LoopbackAcceptor> acceptor_;
};

}  // namespace dovra::release_service
