#pragma once

#include <condition_variable>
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

// One monitor's area in physical pixels, in the desktop's coordinates.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Monitor&) const = default;
};

// A page's command request on its way from a backend to the application.
using CommandHandler = std::function<void(const CommandRequest&, const CommandReply&)>;

// What the application gives its backend when it starts it.
struct BackendSetup {
  std::shared_ptr<const AppIdentity> identity;
  // Receives every command request a page posts to the bridge, on the main thread.
  CommandHandler on_command;
};

// Backend-specific half of the application. One per process. The application above it
// checks labels, hops threads and runs the hooks; a backend only does the native work.
class AppBackend {
 public:
  virtual ~AppBackend() = default;
  // The shell object's "platform" text on this backend ("linux", "macos").
  virtual std::string_view platform_name() const = 0;
  // Called once, after the services' early hooks and before they start. Opens the display.
  virtual Result<void> initialise(const BackendSetup& setup) = 0;
  virtual bool is_main_thread() const = 0;
  // Queues the task for the main thread without waiting; an error when it cannot run any
  // more (the loop has ended). A task that is dropped unrun is destroyed.
  virtual Result<void> post(std::function<void()> task) = 0;
  // Any thread.
  virtual std::optional<Window> find_window(std::string_view label) = 0;
  virtual std::vector<Window> windows() = 0;
  virtual Result<std::vector<Monitor>> monitors() = 0;
  // Whether windows can be placed and their place read (not on Wayland, where the
  // compositor alone places windows). Any thread, once initialised.
  virtual bool can_position_windows() const = 0;
  // Builds the window as described; the application asks for it hidden and shows it itself.
  virtual Result<Window> build_window(WindowDescription description) = 0;
  // Runs the event loop on the main thread, delivering run events; returns the exit code.
  virtual int run(const std::function<void(RunEvent&)>& on_event) = 0;
  // Asks the loop to end: exit_requested, which may be prevented, then exit. An error when
  // the request cannot be delivered.
  virtual Result<void> request_exit(int code) = 0;
};

struct AppState;
using WindowBuiltHook = std::function<void(Window&)>;

namespace detail {

inline constexpr std::string_view kApplicationEnded = "the application has ended";

// The waiting caller's end of a task sent to the main thread.
template <class T>
class Pending {
 public:
  void settle(Result<T> result) {
    {
      std::lock_guard lock(mutex_);
      if (result_) return;
      result_.emplace(std::move(result));
    }
    settled_.notify_all();
  }
  Result<T> wait() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return result_.has_value(); });
    return std::move(*result_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  std::optional<Result<T>> result_;
};

// The task as the main thread holds it. Destroyed without having run (the loop ended), it
// releases the caller with an error.
template <class T, class F>
class Ticket {
 public:
  Ticket(std::shared_ptr<Pending<T>> pending, F f)
      : pending_(std::move(pending)), f_(std::move(f)) {}
  ~Ticket() { pending_->settle(make_error(std::string(kApplicationEnded))); }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  void run() {
    if constexpr (std::is_void_v<T>) {
      f_();
      pending_->settle(Result<void>());
    } else {
      pending_->settle(Result<T>(f_()));
    }
  }

 private:
  std::shared_ptr<Pending<T>> pending_;
  F f_;
};

}  // namespace detail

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
  Result<void> post_to_main(std::function<void()> task) const;

  std::weak_ptr<AppState> state_;
  std::shared_ptr<const Facts> facts_;
};

template <class F>
auto AppHandle::invoke_on_main(F f) const -> Result<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  if (is_main_thread()) {
    if constexpr (std::is_void_v<T>) {
      f();
      return Result<void>();
    } else {
      return Result<T>(f());
    }
  }
  auto pending = std::make_shared<detail::Pending<T>>();
  auto ticket = std::make_shared<detail::Ticket<T, F>>(pending, std::move(f));
  auto posted = post_to_main([ticket] { ticket->run(); });
  ticket.reset();  // from here on only the queued task owns it
  if (!posted) return posted.error();
  return pending->wait();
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
