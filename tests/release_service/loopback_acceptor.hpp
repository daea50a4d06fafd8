#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace dovra::release_service {

// Accepts connections on a loopback port on a thread of its own and serves each on a worker
// thread. Stopping shuts every open socket down, so workers blocked in a read or write return,
// and joins them all.
class LoopbackAcceptor {
 public:
  using Serve = std::function<void(int fd)>;

  // Port 0 picks a free one. Throws when the port cannot be had (tests only).
  LoopbackAcceptor(std::uint16_t port, Serve serve);
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  bool stopping() const { return stopping_; }

  // A socket a worker opened itself, shut down on stop like the accepted ones.
  void track(int fd);
  // Closes a tracked or accepted socket; each worker closes its own.
  void close_tracked(int fd);
  // Idempotent; the destructor stops too.
  void stop();

 private:
  void accept_loop();

  Serve serve_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::list<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace dovra::release_service
