/*
 * Starts Xvfb with a pipe as its descriptor 3, reads the display number it picked from that pipe,
 * and returns the running server with its ":N" name.
 */
#include "tests/e2e/harness/virtual_display.hpp"

#include <chrono>

namespace dovra::e2e {

Result<VirtualDisplay> VirtualDisplay::start() {
  Result<Pipe> pipe = make_pipe();
  if (!pipe) return pipe.error();
  const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  Result<ChildProcess> server = ChildProcess::launch(LaunchOptions{
      .argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      .environment = Environment::inherited(),
      .output = {},
      .descriptor_3 = pipe->write_end.get(),
  });
  if (!server) return server.error();
  // The server holds its own copy now. With this one left open, a server that dies early would not
  // end the read; only the 20 seconds would.
  pipe->write_end.reset();

  // Xvfb writes the display number once it accepts connections.
  Result<std::string> number = read_line(pipe->read_end.get(), std::chrono::seconds(20));
  if (!number || number->empty()) {
    return make_error("Xvfb did not report a display: " +
                      (number ? std::string("empty line") : number.error().message));
  }
  return VirtualDisplay(std::move(server).value(), ":" + *number);
}

}  // namespace dovra::e2e
