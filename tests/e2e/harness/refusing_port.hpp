#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/result.hpp"

namespace dovra::e2e {

// A service that is down but seen: it takes each connection to the port on the loopback
// (IPv4 and IPv6) and resets it at once, so a client fails as against a stopped service, and
// counts them, so a test can wait on each attempt instead of waiting out a time. With
// `Mode::hold` it is a service that hangs instead: it takes each connection and never answers
// or closes it until the port is closed.
class RefusingPort {
 public:
  enum class Mode { reset, hold };
  static Result<std::unique_ptr<RefusingPort>> open(std::uint16_t port, Mode mode = Mode::reset);
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::size_t connections() const;
  // True once `count` connections have come, false when the time is up first.
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  RefusingPort(int listener, Mode mode);
  void refuse(std::stop_token stop);

  int listener_;
  Mode mode_;
  std::vector<int> held_;  // the refusing thread's alone
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::size_t connections_ = 0;
  std::jthread thread_;
};

}  // namespace dovra::e2e
