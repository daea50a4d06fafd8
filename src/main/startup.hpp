#pragma once

#include <memory>

#include "config/builtin_config.hpp"
#include "platform/application.hpp"
#include "platform/services/opener.hpp"

namespace dovra::shell {

// The implementations of the platform services this backend offers.
struct PlatformServices {
  std::shared_ptr<platform::LogService> log;
  std::shared_ptr<platform::OpenerService> opener;
};

// Registers the services, builds the built-in configuration, builds the application and
// runs its event loop; returns the process's exit status.
int run_shell(std::unique_ptr<platform::AppBackend> backend, PlatformServices services);

// Builds the configuration on a short-lived thread with an 8 MiB stack.
Result<config::BuiltinConfig> build_config_on_large_stack();

// Runs once the event loop is ready: opens the main window.
Result<void> setup(platform::AppHandle& app);

// Reacts to re-activation only: the main window comes back.
void on_run_event(platform::AppHandle& app, platform::RunEvent& event);

}  // namespace dovra::shell
