/*
 * Launches dbus-daemon with a pipe as descriptor 3 and waits up to 20 seconds for the address it
 * prints there. Without forking, the launched process is the daemon itself, so stopping the handle
 * ends the bus.
 */
#include "tests/e2e/harness/session_bus.hpp"

#include <chrono>

namespace dovra::e2e {

Result<SessionBus> SessionBus::start(const Environment& environment) {
  Result<Pipe> pipe = make_pipe();
  if (!pipe) return pipe.error();
  Result<ChildProcess> daemon = ChildProcess::launch(LaunchOptions{
      .argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
      .environment = environment,
      .output = {},
      .descriptor_3 = pipe->write_end.get(),
  });
  if (!daemon) return daemon.error();
  // Closed here so that a daemon that dies early ends the read at once.
  pipe->write_end.reset();

  Result<std::string> address = read_line(pipe->read_end.get(), std::chrono::seconds(20));
  if (!address || address->empty()) {
    return make_error("dbus-daemon did not report its address: " +
                      (address ? std::string("empty line") : address.error().message));
  }
  return SessionBus(std::move(daemon).value(), std::move(address).value());
}

}  // namespace dovra::e2e
