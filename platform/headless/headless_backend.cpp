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
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(event));
}

std::shared_ptr<HeadlessWindowState> HeadlessBackend::window_state(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = states_.find(label);
  return found == states_.end() ? nullptr : found->second;
}

void HeadlessBackend::user_close(const std::string& label) {
  auto state = window_state(label);
  if (!state || state->destroyed) return;
  WindowEvent event(WindowEvent::Kind::close_requested);
  for (auto& listener : std::vector(state->listeners)) listener(event);
  if (event.close_prevented()) return;
  state->destroyed = true;
  state->visible = false;
  WindowEvent destroyed(WindowEvent::Kind::destroyed);
  for (auto& listener : std::vector(state->listeners)) listener(destroyed);
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void HeadlessBackend::minimise(const std::string& label) {
  if (auto state = window_state(label)) state->minimised = true;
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

Result<void> HeadlessBackend::initialise(const config::BuiltinConfig& /*config*/) { return {}; }

std::optional<Window> HeadlessBackend::find_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return Window(found->second);
}

Result<Window> HeadlessBackend::build_window(const AppHandle& /*app*/,
                                             WindowDescription description) {
  std::lock_guard lock(mutex_);
  const std::string label = description.label;
  if (auto result = perform(Operation::build, label); !result) return result.error();
  if (windows_.contains(label)) return make_error("a window labelled " + label + " already exists");
  auto state = std::make_shared<HeadlessWindowState>();
  state->visible = description.visible;
  state->description = std::move(description);
  auto window = std::make_shared<HeadlessWindow>(*this, state);
  windows_[label] = window;
  states_[label] = state;
  return Window(window);
}

int HeadlessBackend::run(const std::function<void(RunEvent&)>& on_event) {
  RunEvent ready(RunEvent::Kind::ready);
  on_event(ready);
  for (;;) {
    std::optional<RunEvent> next;
    {
      std::lock_guard lock(mutex_);
      if (exit_code_ || queued_.empty()) break;
      next = std::move(queued_.front());
      queued_.pop_front();
    }
    on_event(*next);
  }
  RunEvent requested(RunEvent::Kind::exit_requested);
  requested.exit_code = exit_code_;
  on_event(requested);
  RunEvent exit(RunEvent::Kind::exit);
  on_event(exit);
  return exit_code_.value_or(0);
}

void HeadlessBackend::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

void HeadlessBackend::run_on_main_thread(const std::function<void()>& task) { task(); }

void RecordingLog::write(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(mutex_);
  records_.push_back({level, std::string(target), std::string(message)});
}

std::vector<RecordingLog::Record> RecordingLog::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace dovra::platform::headless
