#pragma once

#include "support/result.hpp"
#include "tests/harness/environment.hpp"
#include "tests/harness/session_bus.hpp"
#include "tests/harness/virtual_display.hpp"

namespace dovra::bench {

// What a desktop session gives a program: an X display (Xvfb) and a session bus of its own.
// Both are started once and stopped by process id when this goes.
class VirtualDesktop {
 public:
  static Result<VirtualDesktop> start();

  // DISPLAY and DBUS_SESSION_BUS_ADDRESS of this desktop; no Wayland display.
  void apply_to(harness::Environment& environment) const;

 private:
  VirtualDesktop(harness::VirtualDisplay display, harness::SessionBus bus)
      : display_(std::move(display)), bus_(std::move(bus)) {}

  // The bus goes first: it is declared last.
  harness::VirtualDisplay display_;
  harness::SessionBus bus_;
};

}  // namespace dovra::bench
