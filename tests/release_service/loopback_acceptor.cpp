/*
 * Runs one thread that polls the listening socket together with a wake pipe, and starts a worker
 * for each connection. open_fds_ lists the sockets stop() has to shut down; it and workers_ are
 * guarded by mutex_. A worker must finish with close_tracked(), which takes its socket off that
 * list.
 */
#include "tests/release_service/loopback_acceptor.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace dovra::release_service {
namespace {

std::pair<int, std::uint16_t> listen_on_loopback(std::uint16_t port) {
  // A peer that went away must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  // getsockname writes the bound address back, which is how port 0 turns into the real port.
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("listening on loopback failed");
  }
  return {fd, ntohs(address.sin_port)};
}

// Waits for a connection or the wake pipe; -1 when woken or failed.
int accept_or_wake(int listener, int wake) {
  pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
  while (true) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Looked at first, so a stop wins over a connection that is already waiting.
    if (fds[1].revents != 0) return -1;
    if (fds[0].revents & POLLIN) return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
}

}  // namespace

LoopbackAcceptor::LoopbackAcceptor(std::uint16_t port, Serve serve) : serve_(std::move(serve)) {
  std::tie(listener_, port_) = listen_on_loopback(port);
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    close(listener_);
    throw std::runtime_error("pipe failed");
  }
  // Started last: the loop uses the listener and the pipe.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  stop();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void LoopbackAcceptor::stop() {
  {
    const std::lock_guard lock(mutex_);
    // Only the first call goes on; threads must not be joined twice.
    if (stopping_.exchange(true)) return;
    // Shuts down without closing: the worker still owns the descriptor and closes it itself.
    for (const int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  [[maybe_unused]] const auto woken = write(wake_[1], "x", 1);
  // Joined before the workers, because this thread is the one that adds to workers_.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
}

void LoopbackAcceptor::track(int fd) {
  const std::lock_guard lock(mutex_);
  open_fds_.push_back(fd);
  // A socket tracked after stop() went through the list would otherwise be missed.
  if (stopping_) shutdown(fd, SHUT_RDWR);
}

void LoopbackAcceptor::close_tracked(int fd) {
  {
    const std::lock_guard lock(mutex_);
    // Off the list before closing, since the system may reuse the number at once and stop() would
    // then shut down a stranger's socket.
    open_fds_.remove(fd);
  }
  close(fd);
}

void LoopbackAcceptor::accept_loop() {
  while (true) {
    const int fd = accept_or_wake(listener_, wake_[0]);
    if (fd < 0) return;
    const std::lock_guard lock(mutex_);
    // Accepted just as stop() ran: a worker started now would have missed the shutdown.
    if (stopping_) {
      close(fd);
      return;
    }
    ++connections_;
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve_(fd); });
  }
}

}  // namespace dovra::release_service
