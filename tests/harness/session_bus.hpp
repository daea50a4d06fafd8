#pragma once

#include <string>

#include "support/result.hpp"
#include "tests/harness/environment.hpp"
#include "tests/harness/reporting_server.hpp"

namespace dovra::harness {

// A private D-Bus session bus, so what a program asks of the desktop reaches stand-ins (or
// nothing) and no service of the machine. Services the bus starts get `environment`.
class SessionBus {
 public:
  static Result<SessionBus> start(const Environment& environment);

  // DBUS_SESSION_BUS_ADDRESS
  const std::string& address() const { return daemon_.report; }

 private:
  explicit SessionBus(ReportingServer daemon) : daemon_(std::move(daemon)) {}

  ReportingServer daemon_;
};

}  // namespace dovra::harness
