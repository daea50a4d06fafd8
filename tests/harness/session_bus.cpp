/*
 * Starts dbus-daemon in the foreground, so the process held is the daemon itself, and takes the
 * line it prints on descriptor 3 as the bus address.
 */
#include "tests/harness/session_bus.hpp"

namespace dovra::harness {

Result<SessionBus> SessionBus::start(const Environment& environment) {
  Result<ReportingServer> daemon = start_reporting_server(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, environment);
  if (!daemon) return daemon.error();
  return SessionBus(std::move(daemon).value());
}

}  // namespace dovra::harness
