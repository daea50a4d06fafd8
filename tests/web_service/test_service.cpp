/*
 * Runs a Site behind a ServerThread that lives from start() to stop(), while the record, the
 * action queue and the port carry over between runs.
 */
#include "tests/web_service/test_service.hpp"

#include "tests/web_service/server_thread.hpp"

namespace dovra::test_service {

TestService::TestService(std::uint16_t port)
    : port_(port), site_(record_, actions_, Clock::now()) {}

TestService::~TestService() { stop(); }

Result<void> TestService::start() {
  if (server_) return {};
  Result<std::unique_ptr<ServerThread>> started = ServerThread::start(port_, site_);
  if (!started) return started.error();
  server_ = std::move(started).value();
  port_ = server_->port();
  return {};
}

void TestService::stop() {
  // drop_held() expects a stopped server, so the thread object is destroyed first.
  server_.reset();
  site_.drop_held();
}

std::string TestService::origin() const { return "http://localhost:" + std::to_string(port_); }

std::string TestService::other_origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace dovra::test_service
