#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "config/builtin_config.hpp"
#include "platform/application.hpp"
#include "platform/folders/user_folders.hpp"
#include "platform/launch.hpp"
#include "platform/services/opener.hpp"

namespace dovra::shell {

// The implementations of the platform services this backend offers.
struct PlatformServices {
  // Where the single-instance socket goes; without it the shell runs no single-instance
  // service (tests that start many shells side by side).
  std::optional<platform::EnvironmentLookup> single_instance_environment;
  std::shared_ptr<platform::LogService> log;
  std::shared_ptr<platform::OpenerService> opener;
};

// Registers the services, builds the built-in configuration, builds the application and
// runs its event loop; returns the process's exit status. The only place that decides the
// process ends: every start-up failure is printed here, and after a restart was asked for,
// the program is started again and the status is 0.
int run_shell(platform::LaunchContext launch, std::unique_ptr<platform::AppBackend> backend,
              PlatformServices services);

// Runs the job on a short-lived thread with an 8 MiB stack and waits for it.
Result<void> run_on_large_stack(const std::function<void()>& job);
// Builds the configuration on such a thread.
Result<config::BuiltinConfig> build_config_on_large_stack();

// Runs once the event loop is ready: opens the main window, then handles the links the shell
// was started with and listens for later ones.
Result<void> setup(platform::AppHandle& app);

// Reacts to re-activation only: the main window comes back.
void on_run_event(platform::AppHandle& app, platform::RunEvent& event);

}  // namespace dovra::shell
