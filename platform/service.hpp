#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/app_identity.hpp"
#include "platform/launch.hpp"
#include "platform/services/page_commands.hpp"
#include "platform/types.hpp"
#include "support/log/log.hpp"
#include "support/result.hpp"

namespace dovra::platform {

class AppHandle;

// What a service's early hook decided: carry on with start-up, or end the process with a
// status (a second launch that handed over to the running one ends with 0).
struct EarlyStart {
  std::optional<int> exit_status;
  static EarlyStart carry_on() { return {}; }
  static EarlyStart end_process(int status) { return {status}; }
};

// A service registered on the application builder. While the application is built, every
// service's early hook runs in registration order before the window platform starts (no
// display, no web engine yet); then, once the platform is up, every service starts in the
// same order. Exit hooks run when the application exits, while windows still exist.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual Result<EarlyStart> early_start(const LaunchContext& /*launch*/,
                                         const AppIdentity& /*identity*/) {
    return EarlyStart::carry_on();
  }
  virtual Result<void> start(AppHandle& /*app*/) { return {}; }
  virtual void on_exit(AppHandle& /*app*/) {}
  // Scripts added to every page (top frame, document start), after the command bridge.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Names of the page commands the service offers ("log" for "plugin:log|log"): its row of
  // the page-command table.
  virtual std::vector<std::string> page_commands() const { return page_commands_of(name()); }
  // Whether the service acted on this launch argument (a link it opened, say): a relaunch
  // leaves such arguments out so that they do not act a second time.
  virtual bool consumes_launch_argument(std::string_view /*argument*/) const { return false; }
};

// Where log records go. A log service installs itself as the process's log sink when its
// early hook runs, so every thread and the platform itself write through it.
class LogService : public Service, public log::Sink {
 public:
  std::string_view name() const override { return "log"; }
};

}  // namespace dovra::platform
