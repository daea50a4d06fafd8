/*
 * Runs an application's event loop without a display. Posted tasks, exit requests and scripted run
 * events wait in separate queues guarded by mutex_, and run() takes them one at a time through
 * next_work(), handling each with the lock released. Window operations, from building onwards,
 * pass through perform(), which journals them and uses up a scripted failure if one is waiting.
 * Once run() has returned, post() and request_exit() fail until run() is called again.
 */
#include "platform/headless/headless_backend.hpp"

#include "platform/headless/headless_window.hpp"

namespace dovra::platform::headless {

namespace {

const char* operation_name(Operation operation) {
  switch (operation) {
    case Operation::build:
      return "build";
    case Operation::show:
      return "show";
    case Operation::hide:
      return "hide";
    case Operation::unminimize:
      return "unminimize";
    case Operation::focus:
      return "focus";
    case Operation::load:
      return "load";
    case Operation::minimize:
      return "minimize";
    case Operation::set_inner_size:
      return "set_inner_size";
    case Operation::set_outer_position:
      return "set_outer_position";
    case Operation::set_maximized:
      return "set_maximized";
    case Operation::set_fullscreen:
      return "set_fullscreen";
    case Operation::set_decorations:
      return "set_decorations";
  }
  return "?";
}

}  // namespace

HeadlessBackend::HeadlessBackend(std::string platform_name)
    : platform_name_(std::move(platform_name)) {}

HeadlessBackend::~HeadlessBackend() { close_queue(); }

void OperationJournal::add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> OperationJournal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// Failures queue up per operation: fail(show, "a", 2) and then fail(show, "b") make the next three
// shows fail with a, a and b. A count of zero or less adds nothing.
void HeadlessBackend::fail(Operation operation, std::string message, int times) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < times; ++i) failures_[operation].push_back(message);
}

void HeadlessBackend::queue_event(RunEvent event) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(event));
  }
  wake_.notify_all();
}

void HeadlessBackend::quit_when_idle(bool quit) {
  {
    std::lock_guard lock(mutex_);
    quit_when_idle_ = quit;
  }
  // The loop may be asleep with nothing to do, so it has to wake to look at the flag again.
  wake_.notify_all();
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void HeadlessBackend::set_can_position_windows(bool can) {
  std::lock_guard lock(mutex_);
  can_position_windows_ = can;
}

bool HeadlessBackend::can_position_windows() const {
  std::lock_guard lock(mutex_);
  return can_position_windows_;
}

bool HeadlessBackend::initialised() const {
  std::lock_guard lock(mutex_);
  return initialised_;
}

void HeadlessBackend::deliver_command(const CommandRequest& request, const CommandReply& reply) {
  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied so that it runs without this function holding the lock, leaving other
    // threads free to use the backend meanwhile. Until initialise() has stored a handler, the
    // request is dropped here without a reply.
    handler = on_command_;
  }
  if (handler) (void)invoke_on(*this, [&] { handler(request, reply); });
}

std::shared_ptr<HeadlessWindow> HeadlessBackend::last_built(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = built_.find(label);
  return found == built_.end() ? nullptr : found->second;
}

std::optional<HeadlessWindowState> HeadlessBackend::window_state(const std::string& label) const {
  // Two locks are taken one after the other, the backend's to find the window and the window's own
  // to copy its state. The shared pointer keeps the window alive even if another is built under
  // the label in between.
  auto window = last_built(label);
  if (!window) return std::nullopt;
  return window->snapshot();
}

void HeadlessBackend::set_scale_factor(double scale_factor) {
  std::lock_guard lock(mutex_);
  scale_factor_ = scale_factor;
}

template <class Action>
void HeadlessBackend::on_window(const std::string& label, Action action) {
  // A label that no window was built under is ignored. The local pointer holds the window for the
  // length of the call.
  if (auto window = last_built(label)) (void)invoke_on(*this, [&] { action(*window); });
}

void HeadlessBackend::user_close(const std::string& label) {
  on_window(label, [](HeadlessWindow& window) { window.user_close(); });
}

void HeadlessBackend::user_minimize(const std::string& label) {
  on_window(label, [](HeadlessWindow& window) { window.user_minimize(); });
}

void HeadlessBackend::user_move(const std::string& label, PhysicalPosition position) {
  on_window(label, [&](HeadlessWindow& window) { window.user_move(position); });
}

void HeadlessBackend::user_resize(const std::string& label, PhysicalSize size) {
  on_window(label, [&](HeadlessWindow& window) { window.user_resize(size); });
}

void HeadlessBackend::user_maximize(const std::string& label, bool maximized) {
  on_window(label, [&](HeadlessWindow& window) { window.user_set_maximized(maximized); });
}

Result<void> HeadlessBackend::perform(Operation operation, const std::string& label) {
  std::lock_guard lock(mutex_);
  // Journalled before the failure check, so a failed operation leaves an entry too, such as "show
  // main". Both steps happen under one lock, which keeps the journal in the order in which
  // failures are used up.
  journal_->add(std::string(operation_name(operation)) + " " + label);
  auto& pending = failures_[operation];
  if (pending.empty()) return {};
  auto message = std::move(pending.front());
  pending.pop_front();
  return make_error(std::move(message));
}

Result<void> HeadlessBackend::initialise(const BackendSetup& setup) {
  std::lock_guard lock(mutex_);
  on_command_ = setup.on_command;
  initialised_ = true;
  return {};
}

bool HeadlessBackend::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

Result<void> HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // closed_ starts out false, so tasks posted before run() are accepted and wait until after the
    // ready event.
    if (closed_) return make_error(std::string(kApplicationEnded));
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
  return {};
}

Result<std::vector<Monitor>> HeadlessBackend::monitors_impl() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

Result<std::shared_ptr<NativeWindow>> HeadlessBackend::build_window_impl(
    WindowDescription description, std::weak_ptr<WindowCore> core) {
  // Held for the whole build although perform() locks the same mutex again; this works only
  // because the mutex is recursive.
  std::lock_guard lock(mutex_);
  // Copied because the description is moved into the window before the label is needed as the key
  // below.
  const std::string label = description.label;
  if (auto result = perform(Operation::build, label); !result) return result.error();
  auto window = std::make_shared<HeadlessWindow>(*this, std::move(description), scale_factor_,
                                                 std::move(core));
  // Replaces an earlier window of that label. A failed build returns before this, so the earlier
  // one stays findable.
  built_[label] = window;
  return std::shared_ptr<NativeWindow>(window);
}

// Tasks go first, then exit requests, then run events, and the idle quit comes last. With a task,
// an exit request for code 3 and an event all waiting, the task runs, then the exit is offered,
// and the event is delivered only if that exit is prevented.
HeadlessBackend::Work HeadlessBackend::next_work(bool& quit_sent) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Work work;
    if (!tasks_.empty()) {
      work.task = std::move(tasks_.front());
      tasks_.pop_front();
      return work;
    }
    if (!exit_requests_.empty()) {
      work.exit_request = std::optional<int>(exit_requests_.front());
      exit_requests_.pop_front();
      return work;
    }
    if (!queued_.empty()) {
      work.event = std::move(queued_.front());
      queued_.pop_front();
      return work;
    }
    if (quit_when_idle_ && !quit_sent) {
      // The idle quit is offered once per run(). If a listener prevents it, the loop sleeps until
      // other work arrives.
      quit_sent = true;
      // The outer optional says there is an exit to handle; the empty inner one says it carries no
      // code.
      work.exit_request = std::optional<int>();
      return work;
    }
    // Waiting gives up one level of the recursive lock, so the caller must not hold mutex_
    // already. Each wake-up checks the queues afresh, which makes a spurious one harmless.
    wake_.wait(lock);
  }
}

int HeadlessBackend::run(const std::function<void(RunEvent&)>& on_event) {
  {
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
    // Reopens the queue that an earlier run() closed on its way out.
    closed_ = false;
  }
  RunEvent ready(RunEvent::Kind::ready);
  on_event(ready);
  bool quit_sent = false;
  for (;;) {
    Work work = next_work(quit_sent);
    if (work.task) {
      work.task();
      continue;
    }
    if (work.event) {
      on_event(*work.event);
      continue;
    }
    RunEvent requested(RunEvent::Kind::exit_requested);
    requested.exit_code = *work.exit_request;
    on_event(requested);
    if (requested.exit_prevented()) continue;
    RunEvent exit(RunEvent::Kind::exit);
    // Delivered while the queue is still open, so a listener may post here without an error, but
    // close_queue() then drops the task unrun.
    on_event(exit);
    close_queue();
    // A quit without a code ends with 0.
    return work.exit_request->value_or(0);
  }
}

void HeadlessBackend::close_queue() {
  // Must be declared before the lock, because locals are destroyed in reverse order.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
  exit_requests_.clear();
  // The dropped tasks are destroyed after the lock is released, releasing their waiters.
}

void HeadlessBackend::closed_to_background_impl() { journal_->add("closed_to_background"); }

Result<void> HeadlessBackend::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return make_error(std::string(kApplicationEnded));
    // Only queues the request; run() later asks the listeners, who may prevent it.
    exit_requests_.push_back(code);
  }
  wake_.notify_all();
  return {};
}

void RecordingLog::write(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(mutex_);
  // The views are copied into strings because the caller's text may not outlive the call.
  records_.push_back({level, std::string(target), std::string(message)});
}

std::vector<RecordingLog::Record> RecordingLog::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace dovra::platform::headless
