#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/result.hpp"
#include "tests/web_service/record.hpp"
#include "tests/web_service/site.hpp"

namespace dovra::test_service {

class ServerThread;

// The local stand-in for the Dovra web service: a few pages that report what they see, on
// http://localhost:<port>. It can be stopped and started again on the same port; the record
// covers every run.
class TestService {
 public:
  // Port 0 lets the system choose on the first start; later starts reuse that port.
  explicit TestService(std::uint16_t port);
  ~TestService();

  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  // Returns once the service accepts connections.
  Result<void> start();
  // Closes the listening sockets and every open connection; a no-op when stopped.
  void stop();
  bool running() const { return server_ != nullptr; }

  std::uint16_t port() const { return port_; }
  std::string origin() const;        // http://localhost:<port>
  std::string other_origin() const;  // http://127.0.0.1:<port>, another site to the shell

  const ServiceRecord& record() const { return record_; }
  // Makes /icon.svg answer with another status, an error for example.
  void set_icon_status(unsigned status) { site_.set_icon_status(status); }
  // Makes /app answer "302 Location: file:///etc/passwd" (/app/to-local-file always does).
  void set_app_redirects_to_local_file(bool on) { site_.set_app_redirects_to_local_file(on); }
  // Requests for the path wait unanswered until released (a slow service, on cue).
  void hold(std::string path) { site_.hold(std::move(path)); }
  void release(const std::string& path) { site_.release(path); }
  // How many requests for a held path wait now.
  std::size_t held_count(const std::string& path) { return site_.held_count(path); }
  // The app page asks for actions every 250 ms and performs them one at a time.
  void queue_action(std::string action) { actions_.push(std::move(action)); }

 private:
  std::uint16_t port_;
  ServiceRecord record_;
  ActionQueue actions_;
  Site site_;
  std::unique_ptr<ServerThread> server_;
};

}  // namespace dovra::test_service
