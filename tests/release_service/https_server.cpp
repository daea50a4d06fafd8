/*
 * Reads one request head per connection, records it and lets the route's handler write the answer;
 * the proxy class relays bytes to a loopback port instead. A LoopbackAcceptor runs serve() or
 * tunnel() on a worker thread for each accepted socket, and that method closes the socket through
 * the acceptor when done. Workers and the owner's thread share routes, requests and tunnel targets
 * under a mutex. Shutdown has a fixed order: set the flag, wake pausing handlers, join the
 * workers, free the TLS context.
 */
#include "tests/release_service/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace dovra::release_service {
namespace {

// Checked before each read, so a head can pass this limit by less than one buffer.
constexpr std::size_t kMaxHead = 64 * 1024;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Accepts a head that was cut short: two spaces in the first line are enough. "GET /a?b=1
// HTTP/1.1" gives the method "GET" and the target "/a?b=1".
std::optional<HttpRequest> parse_head(const std::string& head) {
  HttpRequest request;
  std::size_t line_end = head.find("\r\n");
  const auto request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  while (line_end != std::string::npos) {
    const auto start = line_end + 2;
    // With no further line break this is npos; substr then clips the oversized count at the end of
    // `head`, and the loop ends after this line.
    line_end = head.find("\r\n", start);
    const auto line = head.substr(start, line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A repeated header keeps its last value.
    request.headers[lower(line.substr(0, colon))] = value;
  }
  return request;
}

}  // namespace

std::string response_text(int status, std::string_view reason, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

Handler respond(int status, std::string body, std::string content_type) {
  // Captures by copy, since the handler runs long after this call has returned.
  return [=](const HttpRequest&, Connection& connection) {
    connection.send(response_text(status, "Reason", body, {{"Content-Type", content_type}}));
  };
}

Handler redirect_to(std::string location) {
  return [=](const HttpRequest&, Connection& connection) {
    connection.send(response_text(302, "Found", "", {{"Location", location}}));
  };
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (server_.stopping()) return false;
    const int written =
        ssl_ != nullptr ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                        : static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    if (written <= 0) return false;
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool Connection::pause(std::chrono::milliseconds time) {
  std::unique_lock lock(server_.mutex_);
  // wait_for returns the predicate's value: false after the full time, true once stopping, hence
  // the negation. The mutex is released while waiting, so a pausing handler does not block other
  // connections.
  return !server_.stopped_.wait_for(lock, time, [this] { return server_.stopping(); });
}

HttpsServer::HttpsServer(std::optional<ServerIdentity> identity, std::uint16_t port) {
  if (identity) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr ||
        SSL_CTX_use_certificate(context_, identity->certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, identity->key.get()) != 1) {
      throw std::runtime_error("TLS server set-up failed");
    }
  }
  // Comes last because a connection may reach serve() at once, and context_ must be ready by then.
  acceptor_.emplace(port, [this](int fd) { serve(fd); });
}

HttpsServer::~HttpsServer() {
  {
    // The flag changes under the mutex so that a pause() that has just checked it, but is not yet
    // asleep, cannot miss the notification.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Handlers pausing wake up; the acceptor unblocks those inside a read or write.
  stopped_.notify_all();
  // Joins the workers, so none is still using context_ when it is freed.
  acceptor_->stop();
  if (context_ != nullptr) SSL_CTX_free(context_);
}

std::string HttpsServer::origin() const {
  return std::string(context_ != nullptr ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port());
}

void HttpsServer::on(const std::string& path, Handler handler) {
  const std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::vector<HttpRequest> HttpsServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (context_ != nullptr) {
    ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    // A failed handshake still counts in connections() but leaves nothing in requests().
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      acceptor_->close_tracked(fd);
      return;
    }
  }
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    const int read = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                    : static_cast<int>(recv(fd, buffer, sizeof buffer, 0));
    if (read <= 0) break;
    head.append(buffer, static_cast<std::size_t>(read));
  }
  // A peer that sends nothing leaves an empty head, which does not parse: it is neither recorded
  // nor answered.
  if (auto request = parse_head(head)) {
    Handler handler;
    {
      // The lock ends before the handler runs: pause() takes the same mutex and would deadlock,
      // and a slow handler would hold up every other request. The handler is copied out for that
      // reason.
      const std::lock_guard lock(mutex_);
      requests_.push_back(*request);
      // "/a?b=1" is looked up as "/a"; without a '?', find gives npos and the whole target is the
      // path.
      const auto path = request->target.substr(0, request->target.find('?'));
      if (const auto found = routes_.find(path); found != routes_.end()) handler = found->second;
    }
    Connection connection(fd, ssl, *this);
    if (handler) {
      handler(*request, connection);
    } else {
      connection.send(response_text(404, "Not Found", "no route"));
    }
  }
  if (ssl != nullptr) {
    // Tells the peer that the TLS stream ends here, so it has to come before the socket is closed.
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  // SSL_set_fd leaves the descriptor with the caller, so SSL_free has not closed it.
  acceptor_->close_tracked(fd);
}

ConnectProxy::ConnectProxy() {
  acceptor_.emplace(0, [this](int fd) { tunnel(fd); });
}

ConnectProxy::~ConnectProxy() { acceptor_->stop(); }

std::vector<std::string> ConnectProxy::tunnels() const {
  const std::lock_guard lock(mutex_);
  return tunnels_;
}

void ConnectProxy::tunnel(int client) {
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    const auto read = recv(client, buffer, sizeof buffer, 0);
    if (read <= 0) break;
    head.append(buffer, static_cast<std::size_t>(read));
  }
  const auto request = parse_head(head);
  // Only loopback targets: this proxy never reaches beyond the machine.
  const std::string loopback = "127.0.0.1:";
  if (!request || request->method != "CONNECT" || !request->target.starts_with(loopback)) {
    const auto refusal = response_text(403, "Forbidden", "");
    ::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    acceptor_->close_tracked(client);
    return;
  }
  {
    // Recorded before connecting, so a target where nothing listens is listed too.
    const std::lock_guard lock(mutex_);
    tunnels_.push_back(request->target);
  }
  const int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(request->target.substr(10))));
  // Lets stop() shut this socket down as well, which wakes the poll below; that poll has no
  // timeout of its own.
  acceptor_->track(upstream);
  if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send(client, established.data(), established.size(), MSG_NOSIGNAL);
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool open = true;
    while (open && !acceptor_->stopping()) {
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      for (int i = 0; i < 2 && open; ++i) {
        // Tests for any event, not just POLLIN, so a hang-up also reaches recv, which then ends
        // the tunnel.
        if (fds[i].revents == 0) continue;
        const auto read = recv(fds[i].fd, buffer, sizeof buffer, 0);
        // 1 - i is the opposite end. End of stream or an error on either side closes both.
        open = read > 0 &&
               ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(read), MSG_NOSIGNAL) == read;
      }
    }
  }
  acceptor_->close_tracked(upstream);
  acceptor_->close_tracked(client);
}

}  // namespace dovra::release_service
