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
    case Operation::unminimise:
      return "unminimise";
    case Operation::focus:
      return "focus";
    case Operation::load:
      return "load";
  }
  return "?";
}

}  // namespace

HeadlessBackend::HeadlessBackend(std::string platform_name)
    : platform_name_(std::move(platform_name)) {}

HeadlessBackend::~HeadlessBackend() {
  close_queue();
  // Listeners may hold their own window; dropping them breaks that cycle.
  for (auto& [label, state] : states_) state->listeners.clear();
}

void OperationJournal::add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> OperationJournal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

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
  wake_.notify_all();
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

bool HeadlessBackend::initialised() const {
  std::lock_guard lock(mutex_);
  return initialised_;
}

void HeadlessBackend::deliver_command(const CommandRequest& request, const CommandReply& reply) {
  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_command_;
  }
  if (handler) handler(request, reply);
}

std::shared_ptr<HeadlessWindowState> HeadlessBackend::window_state(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = states_.find(label);
  return found == states_.end() ? nullptr : found->second;
}

void HeadlessBackend::user_close(const std::string& label) {
  auto state = window_state(label);
  std::vector<WindowEventListener> listeners;
  {
    std::lock_guard lock(mutex_);
    if (!state || state->destroyed) return;
    listeners = state->listeners;
  }
  WindowEvent event(WindowEvent::Kind::close_requested);
  for (auto& listener : listeners) listener(event);
  if (event.close_prevented()) return;
  {
    std::lock_guard lock(mutex_);
    state->destroyed = true;
    state->visible = false;
    listeners = state->listeners;
  }
  WindowEvent destroyed(WindowEvent::Kind::destroyed);
  for (auto& listener : listeners) listener(destroyed);
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void HeadlessBackend::minimise(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (auto found = states_.find(label); found != states_.end()) found->second->minimised = true;
}

Result<void> HeadlessBackend::perform(Operation operation, const std::string& label) {
  std::lock_guard lock(mutex_);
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
    if (closed_) return make_error("the application has ended");
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
  return {};
}

std::optional<Window> HeadlessBackend::find_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return Window(found->second);
}

std::vector<Window> HeadlessBackend::windows() {
  std::lock_guard lock(mutex_);
  std::vector<Window> all;
  for (const auto& [label, window] : windows_) all.emplace_back(window);
  return all;
}

Result<std::vector<Monitor>> HeadlessBackend::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

Result<Window> HeadlessBackend::build_window(WindowDescription description) {
  std::lock_guard lock(mutex_);
  const std::string label = description.label;
  // A taken label is refused before the build is journaled: no build was attempted.
  if (windows_.contains(label)) return make_error("a window labelled " + label + " already exists");
  if (auto result = perform(Operation::build, label); !result) return result.error();
  auto state = std::make_shared<HeadlessWindowState>();
  state->visible = description.visible;
  state->description = std::move(description);
  auto window = std::make_shared<HeadlessWindow>(*this, state);
  windows_[label] = window;
  states_[label] = state;
  return Window(window);
}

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
      quit_sent = true;
      work.exit_request = std::optional<int>();
      return work;
    }
    wake_.wait(lock);
  }
}

int HeadlessBackend::run(const std::function<void(RunEvent&)>& on_event) {
  {
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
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
    on_event(exit);
    close_queue();
    return work.exit_request->value_or(0);
  }
}

void HeadlessBackend::close_queue() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
  exit_requests_.clear();
  // The dropped tasks are destroyed after the lock is released, releasing their waiters.
}

Result<void> HeadlessBackend::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return make_error("the application has ended");
    exit_requests_.push_back(code);
  }
  wake_.notify_all();
  return {};
}

void RecordingLog::write(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(mutex_);
  records_.push_back({level, std::string(target), std::string(message)});
}

std::vector<RecordingLog::Record> RecordingLog::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

Result<void> RecordingOpener::open_url(const url::Url& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url.href());
  if (failure_) return make_error(*failure_);
  return {};
}

Result<void> RecordingOpener::reveal_item(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  revealed_.push_back(path);
  if (failure_) return make_error(*failure_);
  return {};
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::filesystem::path> RecordingOpener::revealed() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

}  // namespace dovra::platform::headless
