#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include "support/result.hpp"
#include "tests/web_service/glib_handles.hpp"
#include "tests/web_service/site.hpp"

namespace dovra::test_service {

// A SoupServer listening on loopback, run by a thread with a main context of its own, so the
// service works beside a test's own code and beside no main loop at all. Destroying it closes
// the listening sockets and every open connection before it returns.
class ServerThread {
 public:
  static Result<std::unique_ptr<ServerThread>> start(std::uint16_t port, Site& site);
  ~ServerThread();

  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // The port it listens on; the one the system chose when asked for port 0.
  std::uint16_t port() const { return port_; }

 private:
  ServerThread();
  void serve(std::uint16_t port, Site& site, std::promise<Result<void>>& listening);

  MainContextHandle context_;
  MainLoopHandle loop_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace dovra::test_service
