/*
 * Assembles the application from a backend and its services, runs the event loop and carries out
 * exit or restart. The builder moves everything into one shared AppState, which Application owns
 * and each AppHandle only observes, so calls on a handle fail or come back empty once the
 * application has ended. Window building and monitor queries hop to the main thread. The expected
 * order is build, run, then relaunch_if_requested, because a restart only sets a flag and asks the
 * loop to exit; the new process normally starts after the loop has returned.
 */
#include "platform/application.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "platform/window_table.hpp"

namespace dovra::platform {

struct AppState {
  std::shared_ptr<const AppIdentity> identity;
  std::shared_ptr<const AppHandle::Facts> facts;
  LaunchContext launch;
  std::vector<std::shared_ptr<Service>> services;
  SetupStep setup;
  std::vector<std::string> page_scripts;  // the command bridge first, then the services'
  std::shared_ptr<const CommandDispatcher> dispatcher;

  // Guards window_built_hooks alone; the services and page scripts are filled in during build and
  // not changed afterwards.
  std::mutex hooks_mutex;
  std::vector<WindowBuiltHook> window_built_hooks;
  std::shared_ptr<WindowTable> windows = std::make_shared<WindowTable>();

  // Atomic because restart may set it from another thread while the event loop clears it on its
  // own.
  std::atomic<bool> relaunch_requested = false;
  // Exit hooks and the relaunch can each be reached both from the normal end of the loop and from
  // the fallback in restart; the flags let the first caller do the work and turn later calls into
  // no-ops.
  std::once_flag exit_hooks_once;
  std::once_flag relaunch_once;

  // Last, so they go first: windows and queued tasks may still refer to the above.
  std::unique_ptr<AppBackend> backend;
  std::shared_ptr<MainThreadHop> hop;

  ~AppState() {
    // Windows may outlive the backend; from here on their operations fail.
    if (hop) hop->close();
    for (const auto& core : windows->cores()) core->discard();
    // Reset by hand rather than left to member destruction, so the backend is gone before the log
    // sinks are uninstalled and can still log while it shuts down.
    backend.reset();
    for (const auto& service : services) {
      if (auto* sink = dynamic_cast<log::Sink*>(service.get())) log::uninstall(sink);
    }
  }

  AppHandle handle(const std::shared_ptr<AppState>& self) const { return AppHandle(self, facts); }

  std::string log_target() const { return std::string(identity->package_name()); }

  void run_exit_hooks(AppHandle& app) {
    std::call_once(exit_hooks_once, [&] {
      for (const auto& service : services) service->on_exit(app);
    });
  }

  void relaunch() {
    std::call_once(relaunch_once, [&] {
      // Tells the relaunch which launch arguments a service has claimed; one claim from any
      // service is enough.
      auto consumed = [this](std::string_view argument) {
        return std::any_of(services.begin(), services.end(), [&](const auto& service) {
          return service->consumes_launch_argument(argument);
        });
      };
      if (auto started = platform::relaunch(launch, consumed); !started) {
        log::write(log::Level::error, log_target(),
                   "failed to restart app: " + started.error().message);
      }
    });
  }
};

namespace {

Error application_ended() { return make_error(std::string(kApplicationEnded)); }

// A change the window manager made just before the exit counts in what exit hooks read.
void settle_windows(const WindowTable& windows) {
  for (const auto& core : windows.cores()) {
    // A core may have no native window behind it, in which case there is nothing to settle.
    if (auto* native = core->native()) native->settle_impl();
  }
}

}  // namespace

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  auto state = state_.lock();
  if (!state) return std::nullopt;
  return state->windows->find(label);
}

std::vector<Window> AppHandle::windows() const {
  auto state = state_.lock();
  if (!state) return {};
  return state->windows->all();
}

Result<std::vector<Monitor>> AppHandle::monitors() const {
  auto state = state_.lock();
  if (!state) return application_ended();
  // The call waits for the main thread's answer, so the lambda can borrow the local state by
  // reference, and that local keeps the backend alive meanwhile.
  auto monitors = state->hop->invoke([&] { return state->backend->monitors_impl(); });
  if (!monitors) return monitors.error();
  return std::move(*monitors);
}

bool AppHandle::can_position_windows() const {
  auto state = state_.lock();
  return state && state->backend->can_position_windows();
}

Result<Window> AppHandle::build_window(WindowDescription description) const {
  // The label check, the build and the table entry form one main-thread task, so two callers
  // cannot both claim a label. The task holds the state weakly, so waiting in the queue does not
  // prolong the application's life.
  auto built = invoke_on_main([state_weak = state_,
                               description = std::move(description)]() mutable -> Result<Window> {
    auto state = state_weak.lock();
    if (!state) return application_ended();
    if (state->windows->contains(description.label)) {
      return make_error("a window labelled " + description.label + " already exists");
    }
    // The window is built hidden whatever was asked for, and the wish is kept for the end: with
    // visible true, the hooks run on a hidden window and show follows; with false it stays hidden.
    const bool visible = std::exchange(description.visible, false);
    // Shared scripts go in front: page scripts [bridge, a] and a description's own [x] give
    // [bridge, a, x], so the later scripts can rely on the bridge.
    description.top_frame_scripts.insert(description.top_frame_scripts.begin(),
                                         state->page_scripts.begin(), state->page_scripts.end());
    auto core = std::make_shared<WindowCore>(description.label, state->hop);
    // The callback belongs to the core, so holding a shared pointer to that same core would keep
    // it alive for good. The raw pointer only identifies the entry to remove, and the table is
    // held weakly.
    core->on_gone([windows = std::weak_ptr(state->windows), raw = core.get()] {
      if (auto table = windows.lock()) table->remove(raw);
    });
    auto native = state->backend->build_window_impl(std::move(description), core);
    if (!native) return native.error();
    core->attach(std::move(*native));
    // Added only after attach, so a failed build leaves the label free and a window found in the
    // table has already been given its native part.
    state->windows->add(core);
    Window window(core);

    std::vector<WindowBuiltHook> hooks;
    {
      std::lock_guard lock(state->hooks_mutex);
      // Copied so the hooks run without the lock; a hook may then register another hook or build a
      // window, both of which take this mutex. A hook added meanwhile first applies to the next
      // window.
      hooks = state->window_built_hooks;
    }
    for (const auto& hook : hooks) hook(window);
    // A failure to show is ignored, since the window exists and the caller still needs it.
    if (visible) (void)window.show();
    return window;
  });
  if (!built) return built.error();
  return std::move(*built);
}

// Applies to windows built from now on; existing windows are not replayed to the new hook.
Result<void> AppHandle::on_window_built(WindowBuiltHook hook) const {
  auto state = state_.lock();
  if (!state) return application_ended();
  std::lock_guard lock(state->hooks_mutex);
  state->window_built_hooks.push_back(std::move(hook));
  return {};
}

Result<void> AppHandle::post(std::function<void()> task) const {
  auto main_thread = hop();
  if (!main_thread) return application_ended();
  return main_thread->post(std::move(task));
}

bool AppHandle::is_main_thread() const {
  auto main_thread = hop();
  return main_thread && main_thread->is_main_thread();
}

// The returned hop can outlive the application, whose destructor closes it first.
std::shared_ptr<MainThreadHop> AppHandle::hop() const {
  auto state = state_.lock();
  return state ? state->hop : nullptr;
}

Result<void> AppHandle::request_exit(int code) const {
  auto state = state_.lock();
  if (!state) return application_ended();
  return state->backend->request_exit(code);
}

Result<void> AppHandle::closed_to_background() const {
  auto state = state_.lock();
  if (!state) return application_ended();
  AppBackend* backend = state->backend.get();
  return state->hop->invoke([backend] { backend->closed_to_background_impl(); });
}

Result<void> AppHandle::restart() const {
  auto state = state_.lock();
  if (!state) return application_ended();
  if (!state->backend->is_main_thread()) {
    log::write(log::Level::debug, state->log_target(), "restart triggered from a separate thread");
  }
  // Set before the exit request, because the loop may finish on the main thread before this call
  // returns, and the flag must be visible by then.
  state->relaunch_requested = true;
  auto requested = state->backend->request_exit(kRestartExitCode);
  if (requested) return {};

  log::write(log::Level::error, state->log_target(),
             "failed to request exit: " + requested.error().message);
  // Without an accepted request no exit event can be counted on, so the hooks and the relaunch
  // happen here, on the calling thread. The error is still returned, even if the new process
  // started.
  AppHandle app = *this;
  state->run_exit_hooks(app);
  state->relaunch();
  return requested;
}

// The pointers are borrowed and stay valid only as long as the application keeps its services.
std::vector<Service*> AppHandle::services() const {
  std::vector<Service*> raw;
  auto state = state_.lock();
  if (!state) return raw;
  raw.reserve(state->services.size());
  for (const auto& service : state->services) raw.push_back(service.get());
  return raw;
}

Application::Application(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

AppHandle Application::handle() const { return state_->handle(state_); }

Result<int> Application::run(RunEventHandler handler) {
  AppHandle app = handle();
  std::optional<Error> setup_failure;
  const int code = state_->backend->run([&](RunEvent& event) {
    if (setup_failure) {
      // Nothing may keep a shell whose setup failed: the handler sees no more events.
      if (event.kind() == RunEvent::Kind::exit) state_->run_exit_hooks(app);
      return;
    }
    if (event.kind() == RunEvent::Kind::ready && state_->setup) {
      // Taken out of the state before it runs, so a second ready event cannot repeat the setup.
      auto setup = std::exchange(state_->setup, nullptr);
      if (auto result = setup(app); !result) {
        setup_failure = result.error();
        if (auto stopped = state_->backend->request_exit(1); !stopped) {
          setup_failure->message += " (and the loop could not be stopped)";
        }
        // The handler is not told of a ready event whose setup failed; run later returns the setup
        // error instead of the exit code 1.
        return;
      }
    }
    if (event.kind() == RunEvent::Kind::exit) {
      // Settling comes before the hooks so they read final window positions, and the handler sees
      // the exit event only after the services have finished.
      settle_windows(*state_->windows);
      state_->run_exit_hooks(app);
    }
    if (handler) handler(app, event);
    // Checked after the handler, which may be what prevents the exit. A refused restart must clear
    // the flag, or a later ordinary exit would relaunch; refusing an ordinary exit leaves a
    // pending restart alone.
    if (event.kind() == RunEvent::Kind::exit_requested && event.exit_prevented() &&
        event.exit_code == kRestartExitCode) {
      state_->relaunch_requested = false;
    }
  });
  if (setup_failure) return *setup_failure;
  return code;
}

// True means a relaunch was requested and attempted, not that it succeeded; a failure is only
// logged.
bool Application::relaunch_if_requested() {
  if (!state_->relaunch_requested) return false;
  state_->relaunch();
  return true;
}

ApplicationBuilder::ApplicationBuilder(std::unique_ptr<AppBackend> backend)
    : backend_(std::move(backend)) {}

ApplicationBuilder& ApplicationBuilder::register_service(std::shared_ptr<Service> service) {
  // Installed at registration, so messages logged before build already reach the sink.
  // Registration order is also the order of early starts, starts and exit hooks.
  if (auto sink = std::dynamic_pointer_cast<log::Sink>(service)) log::install(std::move(sink));
  services_.push_back(std::move(service));
  return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::command_gate(std::shared_ptr<const CommandGate> gate) {
  gate_ = std::move(gate);
  return *this;
}

Result<BuildOutcome> ApplicationBuilder::build(std::shared_ptr<const AppIdentity> identity,
                                               LaunchContext launch) {
  if (!backend_) return make_error("the application was already built");
  if (!identity) return make_error("the application has no identity");

  for (const auto& service : services_) {
    auto early = service->early_start(launch, *identity);
    if (!early) {
      return make_error("service " + std::string(service->name()) +
                        " failed to start: " + early.error().message);
    }
    // Any status present, including 0, ends the build here: if the second of three services sets
    // one, the third is never asked and the backend is not initialised.
    if (early->exit_status) return BuildOutcome{.early_exit_status = early->exit_status};
  }

  auto state = std::make_shared<AppState>();
  state->identity = identity;
  state->launch = std::move(launch);
  state->services = std::move(services_);
  state->setup = std::move(setup_);
  state->page_scripts.push_back(command_bridge_page_script());
  std::set<std::string, std::less<>> commands;
  for (const auto& service : state->services) {
    for (auto& script : service->page_scripts()) state->page_scripts.push_back(std::move(script));
    for (const auto& command : service->page_commands()) {
      // A service named "log" with a command "write" is entered as "plugin:log|write"; repeated
      // names collapse in the set.
      commands.insert("plugin:" + std::string(service->name()) + "|" + command);
    }
  }
  state->dispatcher = std::make_shared<CommandDispatcher>(std::move(gate_), std::move(commands));
  state->backend = std::move(backend_);
  state->hop = std::make_shared<MainThreadHop>(*state->backend);
  state->facts = std::make_shared<const AppHandle::Facts>(
      AppHandle::Facts{identity, std::string(state->backend->platform_name())});

  BackendSetup setup{
      .identity = identity,
      .on_command = [dispatcher = state->dispatcher](
                        const CommandRequest& request,
                        const CommandReply& reply) { dispatcher->dispatch(request, reply); },
  };
  // Services start only once the backend is initialised, since the handle they receive can reach
  // it at once. An error return drops the state, and its destructor takes the backend down.
  if (auto result = state->backend->initialise(setup); !result) return result.error();
  AppHandle app = state->handle(state);
  for (const auto& service : state->services) {
    if (auto result = service->start(app); !result) {
      return make_error("service " + std::string(service->name()) +
                        " failed to start: " + result.error().message);
    }
  }
  return BuildOutcome{.application = Application(state)};
}

}  // namespace dovra::platform
