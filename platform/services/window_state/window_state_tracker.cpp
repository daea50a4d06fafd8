#include "platform/services/window_state/window_state_tracker.hpp"

#include <utility>

#include "platform/services/window_state/monitor_placement.hpp"

namespace dovra::platform::window_state {

WindowStateSettings main_window_settings() {
  return WindowStateSettings{
      .flags = StateFlags(55),
      .tracks_label = [](std::string_view label) { return label == "main"; },
  };
}

WindowStateTracker::WindowStateTracker(WindowStateSettings settings, SavedStates loaded)
    : settings_(std::move(settings)), cache_(std::move(loaded)) {}

void WindowStateTracker::window_created(const std::shared_ptr<TrackedWindow>& window) {
  const std::string label = window->label();
  if (!settings_.tracks_label || !settings_.tracks_label(label)) return;

  std::optional<SavedWindowState> saved;
  {
    std::lock_guard lock(mutex_);
    const auto [found, added] = cache_.try_emplace(label, kDefaultSavedState);
    if (!added && found->second != kDefaultSavedState) saved = found->second;
    // Follow the window from now on, but hold off its moves and resizes while restoring.
    windows_[label] = Entry{.window = window,
                            .restoring = saved.has_value(),
                            .normal_place_kept = saved && saved->maximized};
  }
  if (!saved) return;
  restore(*window, *saved);
  std::lock_guard lock(mutex_);
  if (auto* entry = entry_for(*window)) entry->second.restoring = false;
}

void WindowStateTracker::restore(TrackedWindow& window, const SavedWindowState& state) const {
  const StateFlags flags = settings_.flags;
  if (flags.has(StateFlag::decorations)) window.set_decorations(state.decorated);
  if (flags.has(StateFlag::position) && window.outer_position()) {
    const auto monitors = window.monitors();
    if (rectangle_touches_a_monitor({state.x, state.y}, {state.width, state.height}, monitors)) {
      window.set_outer_position(state.maximized ? PhysicalPosition{state.prev_x, state.prev_y}
                                                : PhysicalPosition{state.x, state.y});
    }
  }
  // A zero size is no size a window can take; keep the built-in one.
  if (flags.has(StateFlag::size) && state.width > 0 && state.height > 0) {
    window.set_inner_size({state.width, state.height});
  }
  if (flags.has(StateFlag::maximized) && state.maximized) window.maximize();
  if (flags.has(StateFlag::fullscreen)) window.set_fullscreen(state.fullscreen);
  if (flags.has(StateFlag::visible) && state.visible) {
    window.show();
    window.focus();
  }
}

void WindowStateTracker::window_moved(const TrackedWindow& window, PhysicalPosition new_position) {
  if (!settings_.flags.has(StateFlag::position)) return;
  {
    std::lock_guard lock(mutex_);
    const auto* entry = entry_for(window);
    if (!entry || entry->second.restoring) return;
  }
  if (window.is_minimized() || !window.outer_position()) return;
  const bool maximized = window.is_maximized();
  std::lock_guard lock(mutex_);
  auto* entry = entry_for(window);
  if (!entry || entry->second.restoring) return;
  auto& state = cache_[entry->first];
  // A window shown maximized is reported at the place it was maximized at last time; that
  // is no move, and the place to return to must survive it.
  if (state.x == new_position.x && state.y == new_position.y) return;
  if (maximized && entry->second.normal_place_kept) {
    state.x = new_position.x;
    state.y = new_position.y;
    return;
  }
  entry->second.normal_place_kept = maximized;
  state.prev_x = std::exchange(state.x, new_position.x);
  state.prev_y = std::exchange(state.y, new_position.y);
}

void WindowStateTracker::window_resized(const TrackedWindow& window, PhysicalSize new_size) {
  if (!settings_.flags.has(StateFlag::size)) return;
  {
    std::lock_guard lock(mutex_);
    const auto* entry = entry_for(window);
    if (!entry || entry->second.restoring) return;
  }
  // A maximized size is the screen's, not the user's; a window without a frame or that cannot
  // be resized is taken at its word.
  const bool maximized = window.is_maximized() && window.is_decorated() && window.is_resizable();
  if (window.is_minimized() || maximized) return;
  std::lock_guard lock(mutex_);
  const auto* entry = entry_for(window);
  if (!entry || entry->second.restoring) return;
  auto& state = cache_[entry->first];
  state.width = new_size.width;
  state.height = new_size.height;
}

void WindowStateTracker::close_requested(const TrackedWindow& window) {
  {
    std::lock_guard lock(mutex_);
    if (!entry_for(window)) return;
  }
  const Reading reading = read(window);
  std::lock_guard lock(mutex_);
  const auto* entry = entry_for(window);
  if (!entry) return;
  apply_full_update(cache_[entry->first], reading);
}

void WindowStateTracker::window_destroyed(const TrackedWindow& window) {
  std::lock_guard lock(mutex_);
  if (const auto* entry = entry_for(window)) windows_.erase(std::string(entry->first));
}

SavedStates WindowStateTracker::update_all() {
  std::vector<std::shared_ptr<TrackedWindow>> windows;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, entry] : windows_) windows.push_back(entry.window);
  }
  std::vector<std::pair<std::shared_ptr<TrackedWindow>, Reading>> readings;
  for (const auto& window : windows) readings.emplace_back(window, read(*window));
  std::lock_guard lock(mutex_);
  for (const auto& [window, reading] : readings) {
    if (const auto* entry = entry_for(*window)) apply_full_update(cache_[entry->first], reading);
  }
  return cache_;
}

SavedStates WindowStateTracker::snapshot() const {
  std::lock_guard lock(mutex_);
  return cache_;
}

WindowStateTracker::Reading WindowStateTracker::read(const TrackedWindow& window) {
  return Reading{
      .maximized = window.is_maximized(),
      .minimized = window.is_minimized(),
      .fullscreen = window.is_fullscreen(),
      .decorated = window.is_decorated(),
      .visible = window.is_visible(),
      .size = window.inner_size(),
      .position = window.outer_position(),
  };
}

void WindowStateTracker::apply_full_update(SavedWindowState& state, const Reading& reading) const {
  const StateFlags flags = settings_.flags;
  if (flags.has(StateFlag::maximized)) state.maximized = reading.maximized;
  if (flags.has(StateFlag::fullscreen)) state.fullscreen = reading.fullscreen;
  if (flags.has(StateFlag::decorations)) state.decorated = reading.decorated;
  if (flags.has(StateFlag::visible)) state.visible = reading.visible;
  if (reading.maximized || reading.minimized) return;
  if (flags.has(StateFlag::size) && reading.size.width > 0 && reading.size.height > 0) {
    state.width = reading.size.width;
    state.height = reading.size.height;
  }
  if (flags.has(StateFlag::position) && reading.position) {
    state.x = reading.position->x;
    state.y = reading.position->y;
  }
}

std::pair<const std::string, WindowStateTracker::Entry>* WindowStateTracker::entry_for(
    const TrackedWindow& window) {
  // By identity, not label: no window call under the lock, and a late event of a closed
  // window never lands on the new window of the same label.
  for (auto& labelled : windows_) {
    if (labelled.second.window.get() == &window) return &labelled;
  }
  return nullptr;
}

}  // namespace dovra::platform::window_state
