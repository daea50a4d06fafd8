#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "config/builtin_config.hpp"
#include "platform/application.hpp"
#include "platform/folders/user_folders.hpp"
#include "platform/launch.hpp"
#include "platform/services/dialog/dialog_service.hpp"
#include "platform/services/opener.hpp"
#include "platform/services/single_instance/single_instance_service.hpp"
#include "platform/services/window_state/window_state_service.hpp"

namespace dovra::shell {

// The services to register, made by the process entry; one left empty is not registered
// (tests leave out those that would touch the user's files).
struct PlatformServices {
  // Where the single-instance socket goes; without it the shell runs no single-instance
  // service (tests that start many shells side by side).
  std::optional<platform::EnvironmentLookup> single_instance_environment;
  // Tells the user that the shell already runs, for a launch that found its profile in use
  // but no running shell to hand over to.
  platform::SingleInstanceService::AlreadyRunning tell_already_running;
  std::shared_ptr<platform::LogService> log;
  std::shared_ptr<platform::WindowStateService> window_state;
  std::shared_ptr<platform::OpenerService> opener;
  std::shared_ptr<platform::DialogService> dialog;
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

// Runs once the event loop is ready: opens the main window, handles the links the shell was
// started with and listens for later ones, and, when the build carries an update key, starts
// the update thread.
Result<void> setup(platform::AppHandle& app);

// Reacts to re-activation only: the main window comes back.
void on_run_event(platform::AppHandle& app, platform::RunEvent& event);

}  // namespace dovra::shell
