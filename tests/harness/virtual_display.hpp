#pragma once

#include <string>

#include "support/result.hpp"
#include "tests/harness/reporting_server.hpp"

namespace dovra::harness {

struct ScreenSize {
  int width = 1600;
  int height = 1000;
};

// An Xvfb server on a display number it picks itself; stopped by its process id.
class VirtualDisplay {
 public:
  static Result<VirtualDisplay> start(ScreenSize size = {});

  // ":N", the value of DISPLAY
  std::string name() const { return ":" + server_.report; }

 private:
  explicit VirtualDisplay(ReportingServer server) : server_(std::move(server)) {}

  ReportingServer server_;
};

}  // namespace dovra::harness
