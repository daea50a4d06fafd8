#include "tests/harness/virtual_display.hpp"

namespace dovra::harness {

Result<VirtualDisplay> VirtualDisplay::start(ScreenSize size) {
  const std::string screen = std::to_string(size.width) + "x" + std::to_string(size.height) + "x24";
  // Xvfb reports the display number once it accepts connections.
  Result<ReportingServer> server = start_reporting_server(
      {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      Environment::inherited());
  if (!server) return server.error();
  return VirtualDisplay(std::move(server).value());
}

}  // namespace dovra::harness
