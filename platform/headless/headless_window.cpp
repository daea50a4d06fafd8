/*
 * Models one window in memory. What the application asks for goes through perform(), where the
 * backend journals it or makes it fail; what the user does goes straight to change(), so it is
 * neither journalled nor made to fail. change() applies the edit, works out the visible place from
 * normal_, compares the result with a copy taken before and reports the differences. Closing takes
 * its own path in user_close(), since it must ask listeners first.
 */
#include "platform/headless/headless_window.hpp"

#include <cmath>

#include "platform/headless/headless_backend.hpp"

namespace dovra::platform::headless {
namespace {

// Rounds to the nearest pixel, halves away from zero: a width of 101 at scale 1.5 is 151.5 and
// becomes 152, where a plain cast would give 151.
PhysicalSize to_physical(LogicalSize size, double scale) {
  return {static_cast<std::uint32_t>(std::lround(size.width * scale)),
          static_cast<std::uint32_t>(std::lround(size.height * scale))};
}

PhysicalPosition to_physical(LogicalPosition position, double scale) {
  return {static_cast<std::int32_t>(std::lround(position.x * scale)),
          static_cast<std::int32_t>(std::lround(position.y * scale))};
}

// The sizes are made signed before subtracting, so a window larger than the screen gets a negative
// origin instead of wrapping round. 800 by 600 is placed at (560, 240); a width of 2000 gives x =
// -40.
PhysicalPosition centred(PhysicalSize size) {
  return {
      (static_cast<std::int32_t>(kHeadlessScreen.width) - static_cast<std::int32_t>(size.width)) /
          2,
      (static_cast<std::int32_t>(kHeadlessScreen.height) - static_cast<std::int32_t>(size.height)) /
          2};
}

WindowStateFlags flags_of(const HeadlessWindowState& state) {
  return {
      .maximized = state.maximized, .minimized = state.minimized, .fullscreen = state.fullscreen};
}

}  // namespace

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, WindowDescription description,
                               double scale_factor, std::weak_ptr<WindowCore> core)
    : NativeWindow(std::move(core)), backend_(backend), label_(description.label) {
  state_.visible = description.visible;
  state_.scale_factor = scale_factor;
  // The default size is logical and so is scaled as well: at scale 2 it becomes 1600 by 1200,
  // centred at (160, -60).
  state_.inner_size =
      to_physical(description.inner_size.value_or(kHeadlessDefaultSize), scale_factor);
  state_.outer_position = description.position ? to_physical(*description.position, scale_factor)
                                               : centred(state_.inner_size);
  // Moved last, because the lines above still read from the description.
  state_.description = std::move(description);
  // Without this the first change() would replace the size and position with those of an empty
  // normal_.
  normal_ = {state_.inner_size, state_.outer_position};
}

template <class Change>
Result<void> HeadlessWindow::perform(Operation operation, Change apply) {
  // A scripted failure returns here, leaving the state untouched and reporting no event.
  if (auto result = backend_.perform(operation, label_); !result) return result;
  change(std::move(apply));
  return {};
}

template <class Change>
void HeadlessWindow::change(Change apply) {
  std::vector<WindowEvent> events;
  {
    std::lock_guard lock(mutex_);
    // An operation on a destroyed window has been journalled by now and still returns success, but
    // changes nothing and reports nothing.
    if (state_.destroyed) return;
    const auto before = state_;
    apply();
    // Has to come after the edit, which may alter normal_ or the flags, and before the comparison,
    // which must see the final place.
    place_for_state();
    events = events_since(before);
  }
  // Reported after unlocking, because a listener may read the window's state, and that takes the
  // same non-recursive mutex.
  for (auto& event : events) report(event);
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

// Maximizing a window of 800 by 600 at (560, 240) gives state_changed, moved to (0, 0) and resized
// to 1920 by 1080. Changes of visibility, decorations or URL and the loss of focus produce no
// event, so hiding a window reports nothing.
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

Result<void> HeadlessWindow::show_impl() {
  return perform(Operation::show, [this] { state_.visible = true; });
}

Result<void> HeadlessWindow::hide_impl() {
  return perform(Operation::hide, [this] {
    state_.visible = false;
    // Clearing the focus also lets a later focus operation count as a gain and report focused
    // again.
    state_.focused = false;
  });
}

Result<void> HeadlessWindow::unminimize_impl() {
  return perform(Operation::unminimize, [this] { state_.minimized = false; });
}

Result<void> HeadlessWindow::minimize_impl() {
  return perform(Operation::minimize, [this] {
    state_.minimized = true;
    state_.focused = false;
  });
}

Result<void> HeadlessWindow::focus_impl() {
  return perform(Operation::focus, [this] { state_.focused = true; });
}

Result<void> HeadlessWindow::load_url_impl(const url::Url& url) {
  // Capturing the URL by reference is enough, as the change is applied before perform() returns.
  return perform(Operation::load, [this, &url] { state_.loaded_url = url.href(); });
}

Result<void> HeadlessWindow::set_inner_size_impl(PhysicalSize size) {
  // Writes normal_ because place_for_state() overwrites the size in state_. On a maximized window
  // the new size therefore shows, and is reported, only once the window is restored.
  return perform(Operation::set_inner_size, [this, size] { normal_.size = size; });
}

Result<void> HeadlessWindow::set_outer_position_impl(PhysicalPosition position) {
  return perform(Operation::set_outer_position, [this, position] { normal_.position = position; });
}

WindowStateFlags HeadlessWindow::state_impl() { return flags_of(snapshot()); }

Result<void> HeadlessWindow::set_maximized_impl(bool maximized) {
  return perform(Operation::set_maximized, [this, maximized] { state_.maximized = maximized; });
}

Result<void> HeadlessWindow::set_fullscreen_impl(bool fullscreen) {
  // Independent of maximized: a window with both flags still covers the screen after leaving full
  // screen.
  return perform(Operation::set_fullscreen, [this, fullscreen] { state_.fullscreen = fullscreen; });
}

Result<void> HeadlessWindow::set_decorations_impl(bool decorated) {
  return perform(Operation::set_decorations, [this, decorated] { state_.decorated = decorated; });
}

HeadlessWindowState HeadlessWindow::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void HeadlessWindow::user_move(PhysicalPosition position) {
  change([this, position] { normal_.position = position; });
}

void HeadlessWindow::user_resize(PhysicalSize size) {
  change([this, size] { normal_.size = size; });
}

void HeadlessWindow::user_set_maximized(bool maximized) {
  change([this, maximized] { state_.maximized = maximized; });
}

void HeadlessWindow::user_minimize() {
  change([this] {
    state_.minimized = true;
    state_.focused = false;
  });
}

void HeadlessWindow::user_close() {
  // Listeners are asked without the lock held, since they may read or close the window; hence the
  // second check below.
  if (snapshot().destroyed || close_prevented()) return;
  {
    std::lock_guard lock(mutex_);
    if (state_.destroyed) return;  // a listener closed it meanwhile
    state_.destroyed = true;
    state_.visible = false;
  }
  report_destroyed();
}

}  // namespace dovra::platform::headless
