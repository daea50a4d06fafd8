#pragma once

#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/harness/child_process.hpp"
#include "tests/harness/environment.hpp"

namespace dovra::harness {

// A server that writes one line to its descriptor 3 once it is ready: Xvfb its display
// number, dbus-daemon its address.
struct ReportingServer {
  ChildProcess process;
  std::string report;
};

// Starts the server and waits for its line; a server that never reports is stopped.
Result<ReportingServer> start_reporting_server(const std::vector<std::string>& argv,
                                               const Environment& environment);

}  // namespace dovra::harness
