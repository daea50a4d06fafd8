/*
 * Records how the process was started and can start the program again from that record. The
 * capture belongs at start-up, before the working directory or the program's file can change.
 */
#include "platform/launch.hpp"

#include <spawn.h>

#include <cstring>
#include <system_error>

#include "support/process/own_program.hpp"

extern char** environ;

namespace dovra::platform {

LaunchContext capture_launch(int argc, const char* const* argv) {
  LaunchContext launch;
  // Stops at a null argv or a null entry, even if argc promises more.
  for (int i = 0; i < argc && argv && argv[i]; ++i) launch.arguments.emplace_back(argv[i]);
  std::error_code error;
  launch.working_directory = std::filesystem::current_path(error);
  if (error) launch.working_directory.clear();
  // Read now: after an update the same path names the new program, and the system's own
  // record would then name a deleted file.
  auto executable = process::own_program_path();
  if (executable) launch.executable = std::move(*executable);
  return launch;
}

Result<void> relaunch(const LaunchContext& launch, const ArgumentFilter& leave_out) {
  if (launch.executable.empty()) return make_error("the running executable is not known");
  const std::string program = launch.executable.string();
  std::vector<std::string> arguments{program};
  // Starts at 1 because the executable's path replaces the recorded program name: app --a --b
  // without --a becomes the path and --b.
  for (std::size_t i = 1; i < launch.arguments.size(); ++i) {
    if (!leave_out || !leave_out(launch.arguments[i])) arguments.push_back(launch.arguments[i]);
  }
  std::vector<char*> argv;
  // Taken only once the list is complete, as growing it could move the strings these pointers
  // refer to.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int failed = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself instead of setting errno.
  if (failed != 0) return make_error(program + ": " + std::strerror(failed));
  return {};
}

}  // namespace dovra::platform
