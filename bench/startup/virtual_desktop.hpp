#pragma once

#include <string>

#include "bench/startup/child_process.hpp"
#include "support/result.hpp"

namespace dovra::bench {

// What a desktop session gives a program: an X display (Xvfb) and a session bus of its own.
// Both are started once and stopped by process id when this goes.
class VirtualDesktop {
 public:
  static Result<VirtualDesktop> start();

  // DISPLAY and DBUS_SESSION_BUS_ADDRESS of this desktop; no Wayland display.
  void apply_to(Environment& environment) const;

 private:
  VirtualDesktop(ChildProcess display_server, std::string display, ChildProcess bus,
                 std::string bus_address);

  // The bus goes first: it is declared last.
  ChildProcess display_server_;
  std::string display_;
  ChildProcess bus_;
  std::string bus_address_;
};

}  // namespace dovra::bench
