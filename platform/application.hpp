#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/builtin_config.hpp"
#include "platform/service.hpp"
#include "platform/window.hpp"
#include "platform/window_description.hpp"
#include "support/result.hpp"

namespace dovra::platform {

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

class AppHandle;

// Backend-specific half of the application. One per process.
class AppBackend {
 public:
  virtual ~AppBackend() = default;
  // The shell object's "platform" text on this backend ("linux", "macos").
  virtual std::string_view platform_name() const = 0;
  // Called once when the application is built, before any service starts.
  virtual Result<void> initialise(const config::BuiltinConfig& config) = 0;
  virtual std::optional<Window> find_window(std::string_view label) = 0;
  virtual Result<Window> build_window(const AppHandle& app, WindowDescription description) = 0;
  // Runs the event loop, delivering run events; returns the exit code when it ends.
  virtual int run(const std::function<void(RunEvent&)>& on_event) = 0;
  // Asks the loop to end: delivers exit_requested (which may be prevented), then exit.
  virtual void request_exit(int code) = 0;
  // Runs the task on the main thread and waits for it (runs it at once on the main thread).
  virtual void run_on_main_thread(const std::function<void()>& task) = 0;
};

struct AppState;

// A cheap reference to the one application. It does not keep the application alive, so
// handlers held by windows form no ownership cycle; the Application object owns it.
class AppHandle {
 public:
  explicit AppHandle(std::weak_ptr<AppState> state) : state_(std::move(state)) {}

  std::string_view platform_name() const;
  const config::BuiltinConfig& config() const;
  std::optional<Window> get_window(std::string_view label) const;
  Result<Window> build_window(WindowDescription description) const;
  void exit(int code) const;
  void run_on_main_thread(const std::function<void()>& task) const;

  // Writes a record through the registered log service (standard error when there is none).
  void log(LogLevel level, std::string_view target, std::string_view message) const;

  // The registered service of that type, or null.
  template <class S>
  S* service() const {
    for (Service* candidate : services()) {
      if (auto* typed = dynamic_cast<S*>(candidate)) return typed;
    }
    return nullptr;
  }

 private:
  std::vector<Service*> services() const;
  std::shared_ptr<AppState> lock() const;
  std::weak_ptr<AppState> state_;
};

using SetupStep = std::function<Result<void>(AppHandle&)>;
using RunEventHandler = std::function<void(AppHandle&, RunEvent&)>;

class Application {
 public:
  explicit Application(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  AppHandle handle() const { return AppHandle(state_); }
  // Runs the event loop: on ready, the setup step first, then the handler. Services' exit
  // hooks run before the exit event. Returns the exit code.
  int run(RunEventHandler handler);

 private:
  std::shared_ptr<AppState> state_;
};

class ApplicationBuilder {
 public:
  explicit ApplicationBuilder(std::unique_ptr<AppBackend> backend);
  ApplicationBuilder& register_service(std::shared_ptr<Service> service);
  ApplicationBuilder& setup(SetupStep step);
  // Initialises the backend and starts the services in registration order.
  Result<Application> build(const config::BuiltinConfig& config);

 private:
  std::unique_ptr<AppBackend> backend_;
  std::vector<std::shared_ptr<Service>> services_;
  SetupStep setup_;
};

}  // namespace dovra::platform
