/*
 * Starts a display and a session bus, and points a program's environment at them. The display
 * comes first because the bus needs its name; apply_to() can then be used for any number of
 * environments.
 */
#include "bench/harness/virtual_desktop.hpp"

#include <utility>

namespace dovra::bench {

Result<VirtualDesktop> VirtualDesktop::start() {
  Result<harness::VirtualDisplay> display =
      harness::VirtualDisplay::start(harness::ScreenSize{.width = 1920, .height = 1080});
  if (!display) return display.error();

  // Services the bus starts on demand (the accessibility bus) see this display.
  harness::Environment bus_environment = harness::Environment::inherited();
  bus_environment.set("DISPLAY", display->name());
  Result<harness::SessionBus> bus = harness::SessionBus::start(bus_environment);
  if (!bus) return bus.error();

  return VirtualDesktop(std::move(display).value(), std::move(bus).value());
}

void VirtualDesktop::apply_to(harness::Environment& environment) const {
  environment.set("DISPLAY", display_.name());
  environment.set("DBUS_SESSION_BUS_ADDRESS", bus_.address());
  // With a Wayland display still set, a program could open its windows on the user's real desktop.
  environment.unset("WAYLAND_DISPLAY");
  environment.set("GDK_BACKEND", "x11");
}

}  // namespace dovra::bench
