#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/app_identity.hpp"
#include "platform/command_bridge.hpp"
#include "platform/launch.hpp"
#include "platform/main_thread_hop.hpp"
#include "platform/native_window.hpp"
#include "platform/service.hpp"
#include "platform/window.hpp"
#include "platform/window_description.hpp"
#include "support/result.hpp"

namespace dovra::platform {

// The exit code that marks an exit as a restart.
inline constexpr int kRestartExitCode = 2147483647;

class RunEvent {
 public:
  enum class Kind { exit, exit_requested, ready, reopen, opened_urls };

  explicit RunEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }

  // exit_requested
  std::optional<int> exit_code;
  void prevent_exit() { exit_prevented_ = true; }
  bool exit_prevented() const { return exit_prevented_; }
  // reopen
  bool has_visible_windows = false;
  // opened_urls
  std::vector<std::string> urls;

 private:
  Kind kind_;
  bool exit_prevented_ = false;
};

// A page's command request on its way from a backend to the application.
using CommandHandler = std::function<void(const CommandRequest&, const CommandReply&)>;

// What the application gives its backend when it starts it.
struct BackendSetup {
  std::shared_ptr<const AppIdentity> identity;
  // Receives every command request a page posts to the bridge, on the main thread.
  CommandHandler on_command;
};

// What a backend implements for the application: the native half, one per process. The
// platform core above it keeps the labels, hops threads and runs the hooks; calls marked
// "main thread" come only there. Its queue (is_main_thread, post) is the one primitive
// every hop to the main thread is built on.
class AppBackend : public MainThreadQueue {
 public:
  // The shell object's "platform" text on this backend ("linux", "macos").
  virtual std::string_view platform_name() const = 0;
  // Main thread, once, after the services' early hooks and before they start. Opens the
  // display.
  virtual Result<void> initialise(const BackendSetup& setup) = 0;
  // Main thread.
  virtual Result<std::vector<Monitor>> monitors_impl() = 0;
  // Whether windows can be placed and their place read (not on Wayland, where the
  // compositor alone places windows). Any thread, once initialised.
  virtual bool can_position_windows() const = 0;
  // Main thread; no window holds the label. Builds the window as described, hidden (the
  // core shows it); the window reports its events and its end to `core`.
  virtual Result<std::shared_ptr<NativeWindow>> build_window_impl(
      WindowDescription description, std::weak_ptr<WindowCore> core) = 0;
  // Runs the event loop on the main thread, delivering run events; returns the exit code.
  virtual int run(const std::function<void(RunEvent&)>& on_event) = 0;
  // Any thread. Asks the loop to end: exit_requested, which may be prevented, then exit. An
  // error when the request cannot be delivered.
  virtual Result<void> request_exit(int code) = 0;
  // Main thread. The user closed the main window and the application runs on without it:
  // where the desktop keeps nothing of it in sight, the backend may tell the user so.
  virtual void closed_to_background_impl() {}
};

struct AppState;
using WindowBuiltHook = std::function<void(Window&)>;

// A cheap reference to the one application, usable from any thread. It does not keep the
// application alive, so handlers held by windows form no ownership cycle; once the
// application is gone every operation returns an error (or nothing). The identity stays
// readable through it for as long as the handle lives.
class AppHandle {
 public:
  // What stays readable after the application is gone.
  struct Facts {
    std::shared_ptr<const AppIdentity> identity;
    std::string platform_name;
  };

  AppHandle(std::weak_ptr<AppState> state, std::shared_ptr<const Facts> facts)
      : state_(std::move(state)), facts_(std::move(facts)) {}

  std::string_view platform_name() const { return facts_->platform_name; }
  const AppIdentity& identity() const { return *facts_->identity; }
  std::shared_ptr<const AppIdentity> shared_identity() const { return facts_->identity; }

  std::optional<Window> get_window(std::string_view label) const;
  // Every live window.
  std::vector<Window> windows() const;
  Result<std::vector<Monitor>> monitors() const;
  // False where the display system places windows itself (Wayland): positions read there
  // mean nothing and setting one has no effect.
  bool can_position_windows() const;
  // Builds the window on the main thread: fails when the label is taken; runs the
  // window-built hooks while the window is still hidden, then shows it if it is to be
  // visible. A failure to show it is dropped.
  Result<Window> build_window(WindowDescription description) const;
  // Runs for every window built from now on, after it is built and before it is shown.
  Result<void> on_window_built(WindowBuiltHook hook) const;

  // Runs f on the main thread and returns its value; on the main thread it runs at once.
  // An error when the loop has ended or ends before f could run.
  template <class F>
  auto invoke_on_main(F f) const -> Result<std::invoke_result_t<F&>>;
  // Queues the task for the main thread without waiting.
  Result<void> post(std::function<void()> task) const;
  bool is_main_thread() const;

  // Asks the loop to end with the code; an error when the request cannot be delivered.
  Result<void> request_exit(int code) const;
  // The main window was closed and the application runs on (see AppBackend).
  Result<void> closed_to_background() const;
  // Ends the loop through the normal exit path (exit hooks run) and then starts the program
  // again with the same arguments. When the exit cannot be requested, the clean-up and the
  // relaunch run on the calling thread and the request's error is returned.
  Result<void> restart() const;

  // The registered service of that type, or null (also once the application is gone).
  template <class S>
  S* service() const {
    for (Service* candidate : services()) {
      if (auto* typed = dynamic_cast<S*>(candidate)) return typed;
    }
    return nullptr;
  }

 private:
  std::vector<Service*> services() const;
  std::shared_ptr<MainThreadHop> hop() const;

  std::weak_ptr<AppState> state_;
  std::shared_ptr<const Facts> facts_;
};

template <class F>
auto AppHandle::invoke_on_main(F f) const -> Result<std::invoke_result_t<F&>> {
  auto main_thread = hop();
  if (!main_thread) return make_error(std::string(kApplicationEnded));
  return main_thread->invoke(std::move(f));
}

using SetupStep = std::function<Result<void>(AppHandle&)>;
using RunEventHandler = std::function<void(AppHandle&, RunEvent&)>;

class Application {
 public:
  explicit Application(std::shared_ptr<AppState> state);
  AppHandle handle() const;
  // Runs the event loop on the main thread: on ready, the setup step first, then the
  // handler. Services' exit hooks run before the exit event reaches the handler. Returns the
  // exit code, or the setup step's error (the loop then ends at once).
  Result<int> run(RunEventHandler handler);
  // After the loop: whether a restart was asked for. If so, the program has been started
  // again (a failure is logged); the process should end with status 0.
  bool relaunch_if_requested();

 private:
  std::shared_ptr<AppState> state_;
};

// What building gave: the application, or the status an early hook ended start-up with.
struct BuildOutcome {
  std::optional<Application> application;
  std::optional<int> early_exit_status;
};

class ApplicationBuilder {
 public:
  explicit ApplicationBuilder(std::unique_ptr<AppBackend> backend);
  // A log service becomes the process's log sink here.
  ApplicationBuilder& register_service(std::shared_ptr<Service> service);
  ApplicationBuilder& setup(SetupStep step);
  // Decides which page commands are granted; none without one.
  ApplicationBuilder& command_gate(std::shared_ptr<const CommandGate> gate);
  // Runs the services' early hooks (any may end start-up), initialises the backend and
  // starts the services, each in registration order.
  Result<BuildOutcome> build(std::shared_ptr<const AppIdentity> identity,
                             LaunchContext launch = {});

 private:
  std::unique_ptr<AppBackend> backend_;
  std::vector<std::shared_ptr<Service>> services_;
  SetupStep setup_;
  std::shared_ptr<const CommandGate> gate_;
};

}  // namespace dovra::platform
