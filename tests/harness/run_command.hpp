#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/harness/environment.hpp"

namespace dovra::harness {

struct CommandOutput {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;    // standard output
};

// Runs a short command to its end and collects its standard output.
Result<CommandOutput> run_command(const std::vector<std::string>& argv,
                                  const Environment& environment,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace dovra::harness
