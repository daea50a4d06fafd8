/*
 * Listens on a port and lets a background thread take each connection, which it either resets or
 * keeps open unanswered. The thread counts connections under a mutex, and tests read that count or
 * wait on it. The listener and the held connections are closed only after the thread has been
 * joined.
 */
#include "tests/e2e/harness/refusing_port.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dovra::e2e {

Result<std::unique_ptr<RefusingPort>> RefusingPort::open(std::uint16_t port, Mode mode) {
  // Non-blocking, so that accept4 returns at once if the client has gone between poll and accept;
  // the thread could otherwise miss a stop request.
  const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return make_error(std::string("cannot make a socket: ") + std::strerror(errno));
  const int no = 0;
  const int yes = 1;
  // One socket for both loopbacks: "localhost" may name either.
  ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  // Taking IPv4 clients on an IPv6 socket needs the wildcard address; bound to ::1 it would get
  // none of them.
  address.sin6_addr = in6addr_any;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0) {
    // Kept before close, which may change errno.
    const std::string reason = std::strerror(errno);
    ::close(listener);
    return make_error("cannot listen on port " + std::to_string(port) + ": " + reason);
  }
  // Held by pointer because the thread captures this, so the object must not move.
  return std::unique_ptr<RefusingPort>(new RefusingPort(listener, mode));
}

// thread_ is the last member declared, so the mutex and the counter exist before the thread
// starts.
RefusingPort::RefusingPort(int listener, Mode mode)
    : listener_(listener), mode_(mode), thread_([this](std::stop_token stop) { refuse(stop); }) {}

RefusingPort::~RefusingPort() {
  thread_.request_stop();
  // held_ has no lock of its own; only after the join may this thread touch it.
  thread_.join();
  for (const int connection : held_) ::close(connection);
  ::close(listener_);
}

void RefusingPort::refuse(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd readable{.fd = listener_, .events = POLLIN, .revents = 0};
    // A short wait, so that a stop request is seen soon.
    if (::poll(&readable, 1, 50) <= 0) continue;
    // Close-on-exec, or a child started meanwhile would keep the connection open after it is
    // closed here.
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (mode_ == Mode::hold) {
      held_.push_back(connection);
    } else {
      // Closed with a zero linger: a reset, not an orderly end the client could read as a reply.
      const linger reset{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(connection);
    }
    {
      // Counted after the reset or hold is done, so a waiter that sees the number knows the
      // connection has been dealt with.
      const std::lock_guard lock(mutex_);
      ++connections_;
    }
    arrived_.notify_all();
  }
}

std::size_t RefusingPort::connections() const {
  const std::lock_guard lock(mutex_);
  return connections_;
}

bool RefusingPort::wait_for_connections(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts from the opening of the port, not from this call, so connections that came earlier
  // satisfy it at once.
  return arrived_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

}  // namespace dovra::e2e
