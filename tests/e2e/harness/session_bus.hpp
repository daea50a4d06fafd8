#pragma once

#include <string>

#include "support/result.hpp"
#include "tests/e2e/harness/process.hpp"

namespace dovra::e2e {

// A private D-Bus session bus, so the shell's file-manager requests reach our stand-in and no
// desktop service of the machine.
class SessionBus {
 public:
  static Result<SessionBus> start(const Environment& environment);

  const std::string& address() const { return address_; }  // DBUS_SESSION_BUS_ADDRESS

 private:
  SessionBus(ChildProcess daemon, std::string address)
      : daemon_(std::move(daemon)), address_(std::move(address)) {}

  ChildProcess daemon_;
  std::string address_;
};

}  // namespace dovra::e2e
