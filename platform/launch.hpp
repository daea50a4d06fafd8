#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dovra::platform {

// What the process was started with, recorded once at start-up.
struct LaunchContext {
  // The command-line arguments, program name first.
  std::vector<std::string> arguments;
  // Empty when it cannot be read.
  std::filesystem::path working_directory;
  // The running program's file, for a relaunch; empty when it cannot be found.
  std::filesystem::path executable;
};

// Records the arguments, the working directory and the running executable.
LaunchContext capture_launch(int argc, const char* const* argv);

// Whether a relaunch leaves an argument out.
using ArgumentFilter = std::function<bool(std::string_view argument)>;

// Starts the executable again with the same arguments (without the program name), less those
// `leave_out` names, and does not wait for it.
Result<void> relaunch(const LaunchContext& launch, const ArgumentFilter& leave_out = {});

}  // namespace dovra::platform
