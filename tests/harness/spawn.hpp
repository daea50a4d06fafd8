#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/harness/environment.hpp"

namespace dovra::harness {

// Where a started program's standard output goes.
struct OutputTarget {
  // Standard output and error into this file; /dev/null when empty.
  std::filesystem::path file;
  // Standard output alone into this descriptor (error to /dev/null); wins over `file`.
  std::optional<int> descriptor;
};

// Starts argv[0], looked up on the PATH of `environment`, with standard input from /dev/null,
// default signal handling, and `descriptor_3` handed over as its descriptor 3.
Result<pid_t> spawn(const std::vector<std::string>& argv, const Environment& environment,
                    const OutputTarget& output, std::optional<int> descriptor_3);

}  // namespace dovra::harness
