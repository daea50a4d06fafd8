#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dovra::process {

struct RunOptions {
  bool search_path = false;  // find the program through PATH, as a shell would
  int input_fd = -1;         // the program's standard input; -1 for /dev/null
  std::size_t max_error_output = 4096;
};

struct ProgramOutcome {
  int exit_code = -1;  // -1 when a signal ended it
  std::string error_output;
  bool succeeded() const { return exit_code == 0; }
};

// Runs a program with the given argument vector (no shell in between) and waits for it,
// keeping the start of what it writes to standard error. Its standard output is discarded.
// Blocks the calling thread: never call it on the user-interface thread.
Result<ProgramOutcome> run_program(const std::vector<std::string>& argv, const RunOptions& options);

}  // namespace dovra::process
