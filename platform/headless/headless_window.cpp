#include "platform/headless/headless_window.hpp"

#include <cmath>

#include "platform/headless/headless_backend.hpp"

namespace dovra::platform::headless {
namespace {

PhysicalSize to_physical(LogicalSize size, double scale) {
  return {static_cast<std::uint32_t>(std::lround(size.width * scale)),
          static_cast<std::uint32_t>(std::lround(size.height * scale))};
}

PhysicalPosition to_physical(LogicalPosition position, double scale) {
  return {static_cast<std::int32_t>(std::lround(position.x * scale)),
          static_cast<std::int32_t>(std::lround(position.y * scale))};
}

PhysicalPosition centred(PhysicalSize size) {
  return {
      (static_cast<std::int32_t>(kHeadlessScreen.width) - static_cast<std::int32_t>(size.width)) /
          2,
      (static_cast<std::int32_t>(kHeadlessScreen.height) - static_cast<std::int32_t>(size.height)) /
          2};
}

WindowStateFlags flags_of(const HeadlessWindowState& state) {
  return {
      .maximized = state.maximized, .minimized = state.minimised, .fullscreen = state.fullscreen};
}

}  // namespace

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, WindowDescription description,
                               double scale_factor)
    : backend_(backend), label_(description.label) {
  state_.visible = description.visible;
  state_.scale_factor = scale_factor;
  state_.inner_size =
      to_physical(description.inner_size.value_or(kHeadlessDefaultSize), scale_factor);
  state_.outer_position = description.position ? to_physical(*description.position, scale_factor)
                                               : centred(state_.inner_size);
  state_.description = std::move(description);
  normal_ = {state_.inner_size, state_.outer_position};
}

Result<void> HeadlessWindow::perform(Operation operation) {
  {
    std::lock_guard lock(mutex_);
    if (state_.destroyed) return make_error("window " + label_ + " is gone");
  }
  return backend_.perform(operation, label_);
}

template <class T, class Read>
Result<T> HeadlessWindow::read(Read read_state) const {
  std::lock_guard lock(mutex_);
  if (state_.destroyed) return make_error("window " + label_ + " is gone");
  return read_state(state_);
}

template <class Change>
Result<void> HeadlessWindow::change(Change apply) {
  std::vector<WindowEvent> events;
  {
    std::lock_guard lock(mutex_);
    if (state_.destroyed) return make_error("window " + label_ + " is gone");
    const auto before = state_;
    apply();
    place_for_state();
    events = events_since(before);
  }
  deliver(std::move(events));
  return {};
}

void HeadlessWindow::place_for_state() {
  // A maximized or full-screen window covers the screen; it keeps its normal place for later.
  if (state_.maximized || state_.fullscreen) {
    state_.inner_size = kHeadlessScreen;
    state_.outer_position = {0, 0};
  } else {
    state_.inner_size = normal_.size;
    state_.outer_position = normal_.position;
  }
}

std::vector<WindowEvent> HeadlessWindow::events_since(const HeadlessWindowState& before) const {
  // In the order a window manager reports them: state, then place, then size.
  std::vector<WindowEvent> events;
  if (flags_of(before) != flags_of(state_)) {
    events.push_back(WindowEvent::state_changed(flags_of(state_)));
  }
  if (before.outer_position != state_.outer_position) {
    events.push_back(WindowEvent::moved(state_.outer_position));
  }
  if (before.inner_size != state_.inner_size) {
    events.push_back(WindowEvent::resized(state_.inner_size));
  }
  if (!before.focused && state_.focused) events.push_back(WindowEvent::focused());
  return events;
}

void HeadlessWindow::deliver(std::vector<WindowEvent> events) {
  for (auto& event : events) listeners_.deliver(event);
}

Result<void> HeadlessWindow::show() {
  if (auto result = perform(Operation::show); !result) return result;
  return change([this] { state_.visible = true; });
}

Result<void> HeadlessWindow::hide() {
  if (auto result = perform(Operation::hide); !result) return result;
  return change([this] {
    state_.visible = false;
    state_.focused = false;
  });
}

Result<void> HeadlessWindow::unminimise() {
  if (auto result = perform(Operation::unminimise); !result) return result;
  return change([this] { state_.minimised = false; });
}

Result<void> HeadlessWindow::minimise() {
  if (auto result = perform(Operation::minimise); !result) return result;
  return change([this] {
    state_.minimised = true;
    state_.focused = false;
  });
}

Result<void> HeadlessWindow::focus() {
  if (auto result = perform(Operation::focus); !result) return result;
  return change([this] { state_.focused = true; });
}

Result<void> HeadlessWindow::load_url(const url::Url& url) {
  if (auto result = perform(Operation::load); !result) return result;
  return change([this, &url] { state_.loaded_url = url.href(); });
}

Result<PhysicalSize> HeadlessWindow::inner_size() {
  return read<PhysicalSize>([](const HeadlessWindowState& state) { return state.inner_size; });
}

Result<PhysicalPosition> HeadlessWindow::outer_position() {
  return read<PhysicalPosition>(
      [](const HeadlessWindowState& state) { return state.outer_position; });
}

Result<double> HeadlessWindow::scale_factor() {
  return read<double>([](const HeadlessWindowState& state) { return state.scale_factor; });
}

Result<void> HeadlessWindow::set_inner_size(PhysicalSize size) {
  if (size.width == 0 || size.height == 0) {
    return make_error("window " + label_ + " cannot be made 0 pixels wide or high");
  }
  if (auto result = perform(Operation::set_inner_size); !result) return result;
  return change([this, size] { normal_.size = size; });
}

Result<void> HeadlessWindow::set_outer_position(PhysicalPosition position) {
  if (auto result = perform(Operation::set_outer_position); !result) return result;
  return change([this, position] { normal_.position = position; });
}

Result<bool> HeadlessWindow::is_maximized() {
  return read<bool>([](const HeadlessWindowState& state) { return state.maximized; });
}

Result<bool> HeadlessWindow::is_minimized() {
  return read<bool>([](const HeadlessWindowState& state) { return state.minimised; });
}

Result<bool> HeadlessWindow::is_fullscreen() {
  return read<bool>([](const HeadlessWindowState& state) { return state.fullscreen; });
}

Result<bool> HeadlessWindow::is_decorated() {
  return read<bool>([](const HeadlessWindowState& state) { return state.decorated; });
}

Result<bool> HeadlessWindow::is_visible() {
  return read<bool>([](const HeadlessWindowState& state) { return state.visible; });
}

Result<bool> HeadlessWindow::is_resizable() {
  return read<bool>([](const HeadlessWindowState& state) { return state.resizable; });
}

Result<void> HeadlessWindow::set_maximized(bool maximized) {
  if (auto result = perform(Operation::set_maximized); !result) return result;
  return change([this, maximized] { state_.maximized = maximized; });
}

Result<void> HeadlessWindow::set_fullscreen(bool fullscreen) {
  if (auto result = perform(Operation::set_fullscreen); !result) return result;
  return change([this, fullscreen] { state_.fullscreen = fullscreen; });
}

Result<void> HeadlessWindow::set_decorations(bool decorated) {
  if (auto result = perform(Operation::set_decorations); !result) return result;
  return change([this, decorated] { state_.decorated = decorated; });
}

Result<ListenerId> HeadlessWindow::listen(WindowEventListener listener) {
  {
    std::lock_guard lock(mutex_);
    if (state_.destroyed) return make_error("window " + label_ + " is gone");
  }
  return listeners_.add(std::move(listener));
}

Result<void> HeadlessWindow::unlisten(ListenerId id) {
  {
    std::lock_guard lock(mutex_);
    if (state_.destroyed) return make_error("window " + label_ + " is gone");
  }
  if (!listeners_.remove(id)) {
    return make_error("window " + label_ + " has no listener " + std::to_string(id));
  }
  return {};
}

HeadlessWindowState HeadlessWindow::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void HeadlessWindow::user_move(PhysicalPosition position) {
  (void)change([this, position] { normal_.position = position; });
}

void HeadlessWindow::user_resize(PhysicalSize size) {
  (void)change([this, size] { normal_.size = size; });
}

void HeadlessWindow::user_set_maximized(bool maximized) {
  (void)change([this, maximized] { state_.maximized = maximized; });
}

void HeadlessWindow::user_minimise() {
  (void)change([this] {
    state_.minimised = true;
    state_.focused = false;
  });
}

bool HeadlessWindow::user_close() {
  {
    std::lock_guard lock(mutex_);
    if (state_.destroyed) return false;
  }
  auto request = WindowEvent::close_requested();
  listeners_.deliver(request);
  if (request.close_prevented()) return false;
  {
    std::lock_guard lock(mutex_);
    if (state_.destroyed) return false;  // a listener closed it meanwhile
    state_.destroyed = true;
    state_.visible = false;
  }
  auto destroyed = WindowEvent::destroyed();
  listeners_.deliver(destroyed);
  listeners_.clear();
  return true;
}

void HeadlessWindow::discard() { listeners_.clear(); }

}  // namespace dovra::platform::headless
