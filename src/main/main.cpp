// The program: a launch that finds the shell running hands its arguments over and ends before
// any window library is loaded; any other launch loads the shell beside the program and runs it.

#include "config/bundle_identifier.hpp"
#include "platform/folders/user_folders.hpp"
#include "platform/launch.hpp"
#include "platform/services/single_instance/early_hand_over.hpp"
#include "src/main/shell_library.hpp"
#include "support/log/log.hpp"

int main(int argc, char** argv) {
  const auto launch = dovra::platform::capture_launch(argc, argv);
  if (dovra::platform::single_instance::hand_over_to_running_shell(
          launch.arguments, dovra::platform::process_environment(),
          dovra::config::kBundleIdentifier)) {
    return 0;
  }
  const auto shell = dovra::shell::load_shell_library(launch.executable);
  if (!shell) {
    dovra::log::to_standard_error(shell.error().message);
    return 1;
  }
  return shell->entry(argc, argv);
}
