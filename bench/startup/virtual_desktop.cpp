/*
 * Brings up an X server and then a session bus as child processes, and gives a measured program
 * the environment that points at them. Each server gets a pipe's write end as descriptor 3, and
 * the one line it writes there both signals readiness and carries a value: the display number,
 * then the bus address. The display has to come first because its name goes into the bus's own
 * environment.
 */
#include "bench/startup/virtual_desktop.hpp"

#include <chrono>
#include <utility>

namespace dovra::bench {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

// Starts a server that writes one line to its descriptor 3 once it is ready, and returns that
// line with the server.
Result<std::pair<ChildProcess, std::string>> start_reporting_server(std::vector<std::string> argv,
                                                                    Environment environment) {
  Result<Pipe> pipe = Pipe::open();
  if (!pipe) return pipe.error();
  // Copied before argv is moved into the spawn options, because the error text below still needs
  // it.
  const std::string name = argv.front();
  Result<ChildProcess> server = ChildProcess::spawn(SpawnOptions{
      .argv = std::move(argv),
      .environment = std::move(environment),
      .descriptor_3 = pipe->write_end(),
  });
  if (!server) return server.error();
  // While this process held a write end, a server that exits without writing could not cause end
  // of file on the pipe, and the read would wait for the timeout.
  pipe->close_write_end();
  Result<std::string> line = pipe->read_line(kStartTimeout);
  if (!line || line->empty()) {
    return make_error(name + " did not say it was ready: " +
                      (line ? std::string("empty line") : line.error().message));
  }
  return std::pair{std::move(server).value(), std::move(line).value()};
}

}  // namespace

Result<VirtualDesktop> VirtualDesktop::start() {
  auto display = start_reporting_server(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
      Environment::inherited());
  if (!display) return display.error();
  // Xvfb reports only the number of the display it picked, so a line of 99 becomes ":99".
  const std::string display_name = ":" + display->second;

  // Services the bus starts on demand (the accessibility bus) see this display.
  Environment bus_environment = Environment::inherited();
  bus_environment.set("DISPLAY", display_name);
  auto bus = start_reporting_server(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
      std::move(bus_environment));
  if (!bus) return bus.error();

  return VirtualDesktop(std::move(display->first), display_name, std::move(bus->first),
                        std::move(bus->second));
}

VirtualDesktop::VirtualDesktop(ChildProcess display_server, std::string display, ChildProcess bus,
                               std::string bus_address)
    : display_server_(std::move(display_server)),
      display_(std::move(display)),
      bus_(std::move(bus)),
      bus_address_(std::move(bus_address)) {}

void VirtualDesktop::apply_to(Environment& environment) const {
  environment.set("DISPLAY", display_);
  environment.set("DBUS_SESSION_BUS_ADDRESS", bus_address_);
  // Without these two, GTK could open the window on the Wayland desktop of whoever runs the bench.
  environment.unset("WAYLAND_DISPLAY");
  environment.set("GDK_BACKEND", "x11");
}

}  // namespace dovra::bench
