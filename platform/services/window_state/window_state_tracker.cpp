/*
 * Keeps a cache of window geometry by label and a table of live windows. Following a window
 * restores its cached state and subscribes to its events; moves and resizes then edit single
 * properties of the cache, while a close request or update_all reads the live window and applies
 * the whole reading. Code that queries a window copies its entry under the mutex, asks with the
 * mutex released, then locks and looks the entry up again, since the window may have been
 * destroyed or replaced meanwhile.
 */
#include "platform/services/window_state/window_state_tracker.hpp"

#include <utility>

#include "platform/services/window_state/monitor_placement.hpp"

namespace dovra::platform::window_state {

namespace {

// A window that does not answer reads as the plain state: only what can be seen is recorded.
template <class T>
T value_or(Result<T> result, T fallback) {
  return result ? std::move(*result) : fallback;
}

}  // namespace

WindowStateSettings main_window_settings() {
  return WindowStateSettings{
      .flags = StateFlags(55),
      .tracks_label = [](std::string_view label) { return label == "main"; },
  };
}

WindowStateTracker::WindowStateTracker(WindowStateSettings settings, SavedStates loaded)
    : settings_(std::move(settings)), cache_(std::move(loaded)) {}

void WindowStateTracker::follow(const AppHandle& app, const Window& window) {
  const std::string& label = window.label();
  // An unset tracks_label tracks nothing; calling an empty std::function would throw.
  if (!settings_.tracks_label || !settings_.tracks_label(label)) return;

  const bool positions_known = app.can_position_windows();
  std::optional<SavedWindowState> saved;
  EntryId id = 0;
  {
    std::lock_guard lock(mutex_);
    // A loaded state is kept as it is; an unknown label gets the default. A state equal to the
    // default counts as nothing saved, so the window keeps the geometry it was built with.
    const auto [found, added] = cache_.try_emplace(label, kDefaultSavedState);
    if (!added && found->second != kDefaultSavedState) saved = found->second;
    // Ids count up and are not reused. A second window under the same label replaces the entry,
    // and the first one's id then matches nothing.
    id = next_id_++;
    // Follow the window from now on, but hold off its moves and resizes while restoring.
    windows_.insert_or_assign(label, Entry{.id = id,
                                           .window = window,
                                           .positions_known = positions_known,
                                           .restoring = saved.has_value(),
                                           .normal_place_kept = saved && saved->maximized});
  }
  // The window drops its listeners when it is destroyed, which ends the following.
  (void)window.on_window_event([this, id](WindowEvent& event) { on_event(id, event); });
  if (!saved) return;
  std::vector<Monitor> monitors;
  if (positions_known && settings_.flags.has(StateFlag::position)) {
    monitors = value_or(app.monitors(), std::vector<Monitor>{});
  }
  // Runs unlocked: the setters may report moves and resizes at once, and those handlers take the
  // mutex, see restoring and leave the cache alone.
  restore(window, *saved, monitors, positions_known);
  std::lock_guard lock(mutex_);
  // Looked up again because the window may have been destroyed during the restore.
  if (auto* entry = entry_for(id)) entry->second.restoring = false;
}

// The normal place and size go in before maximizing, so the window has them to return to. For a
// maximized window the monitor test uses x/y, where it was maximized, but the window is placed at
// prev_x/prev_y: with x/y 1920,0 and prev 2000,150 the test looks at 1920,0 and the window is put
// at 2000,150.
void WindowStateTracker::restore(const Window& window, const SavedWindowState& state,
                                 const std::vector<Monitor>& monitors, bool positions_known) const {
  const StateFlags flags = settings_.flags;
  if (flags.has(StateFlag::decorations)) (void)window.set_decorations(state.decorated);
  if (flags.has(StateFlag::position) && positions_known &&
      rectangle_touches_a_monitor({state.x, state.y}, {state.width, state.height}, monitors)) {
    (void)window.set_outer_position(state.maximized ? PhysicalPosition{state.prev_x, state.prev_y}
                                                    : PhysicalPosition{state.x, state.y});
  }
  // A zero size is no size a window can take; keep the built-in one.
  if (flags.has(StateFlag::size) && state.width > 0 && state.height > 0) {
    (void)window.set_inner_size({state.width, state.height});
  }
  if (flags.has(StateFlag::maximized) && state.maximized) (void)window.set_maximized(true);
  // Unlike maximized, this is passed on when false too, so a window built fullscreen leaves that
  // state if it was saved without it.
  if (flags.has(StateFlag::fullscreen)) (void)window.set_fullscreen(state.fullscreen);
  if (flags.has(StateFlag::visible) && state.visible) {
    (void)window.show();
    (void)window.focus();
  }
}

void WindowStateTracker::on_event(EntryId id, const WindowEvent& event) {
  switch (event.kind()) {
    case WindowEvent::Kind::moved:
      moved(id, event.position());
      break;
    case WindowEvent::Kind::resized:
      resized(id, event.size());
      break;
    case WindowEvent::Kind::close_requested:
      close_requested(id);
      break;
    case WindowEvent::Kind::destroyed:
      destroyed(id);
      break;
    default:
      break;
  }
}

std::optional<WindowStateTracker::Entry> WindowStateTracker::settled(EntryId id) {
  std::lock_guard lock(mutex_);
  const auto* entry = entry_for(id);
  if (!entry || entry->second.restoring) return std::nullopt;
  return entry->second;
}

void WindowStateTracker::moved(EntryId id, PhysicalPosition new_position) {
  if (!settings_.flags.has(StateFlag::position)) return;
  const auto followed = settled(id);
  if (!followed || !followed->positions_known) return;
  const auto flags = value_or(followed->window.state(), WindowStateFlags{});
  // A minimized window has no place worth returning to.
  if (flags.minimized) return;
  const bool maximized = flags.maximized;
  std::lock_guard lock(mutex_);
  auto* entry = entry_for(id);
  if (!entry || entry->second.restoring) return;
  auto& state = cache_[entry->first];
  // A window shown maximized is reported at the place it was maximized at last time; that
  // is no move, and the place to return to must survive it.
  if (state.x == new_position.x && state.y == new_position.y) return;
  // Already maximized with the normal place stored: follow the new position but leave
  // prev_x/prev_y alone. follow sets normal_place_kept for a state loaded as maximized, so the
  // loaded place survives too.
  if (maximized && entry->second.normal_place_kept) {
    state.x = new_position.x;
    state.y = new_position.y;
    return;
  }
  // From 100,80 a maximize reported at 0,0 stores prev 100,80 and sets the mark. A further
  // maximized move to 0,25 takes the branch above, so prev stays 100,80. Once restored to 100,80
  // the mark clears and prev becomes 0,25, which does no harm: restore reads prev only for a
  // maximized state.
  entry->second.normal_place_kept = maximized;
  state.prev_x = std::exchange(state.x, new_position.x);
  state.prev_y = std::exchange(state.y, new_position.y);
}

void WindowStateTracker::resized(EntryId id, PhysicalSize new_size) {
  if (!settings_.flags.has(StateFlag::size)) return;
  const auto followed = settled(id);
  if (!followed) return;
  // A maximized size is the screen's, not the user's; a window without a frame or that cannot
  // be resized is taken at its word.
  const Window& window = followed->window;
  const auto flags = value_or(window.state(), WindowStateFlags{});
  // If the frame or resizability cannot be read, both count as present, so a maximized size is
  // skipped rather than recorded.
  const bool maximized = flags.maximized && value_or(window.is_decorated(), true) &&
                         value_or(window.is_resizable(), true);
  if (flags.minimized || maximized) return;
  std::lock_guard lock(mutex_);
  const auto* entry = entry_for(id);
  if (!entry || entry->second.restoring) return;
  auto& state = cache_[entry->first];
  state.width = new_size.width;
  state.height = new_size.height;
}

// Takes the full reading while the window still exists; once destroyed has removed the entry,
// update_all can no longer ask it. The entry stays followed, so a window that is kept open after
// all goes on being tracked.
void WindowStateTracker::close_requested(EntryId id) {
  std::optional<Entry> followed;
  {
    std::lock_guard lock(mutex_);
    if (const auto* entry = entry_for(id)) followed = entry->second;
  }
  if (!followed) return;
  const auto reading = read(followed->window, followed->positions_known);
  if (!reading) return;
  std::lock_guard lock(mutex_);
  if (const auto* entry = entry_for(id)) apply_full_update(cache_[entry->first], *reading);
}

void WindowStateTracker::destroyed(EntryId id) {
  std::lock_guard lock(mutex_);
  // Only the live entry goes; the cached state stays for the exit file and for a later window of
  // the same label. The key is copied so that erase is not handed a reference into the node it
  // removes.
  if (const auto* entry = entry_for(id)) windows_.erase(std::string(entry->first));
}

// Returns the whole cache, so labels loaded from the file whose windows were not opened this time
// are written back too.
SavedStates WindowStateTracker::update_all() {
  std::vector<Entry> followed;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, entry] : windows_) followed.push_back(entry);
  }
  std::vector<std::pair<EntryId, std::optional<Reading>>> readings;
  for (const auto& entry : followed) {
    readings.emplace_back(entry.id, read(entry.window, entry.positions_known));
  }
  std::lock_guard lock(mutex_);
  for (const auto& [id, reading] : readings) {
    const auto* entry = entry_for(id);
    // Destroyed while the readings were taken: its cached state stands.
    if (!entry) continue;
    if (reading) {
      apply_full_update(cache_[entry->first], *reading);
    } else {
      // It no longer answers, so it is not followed further; its last recorded state is still
      // returned.
      windows_.erase(std::string(entry->first));
    }
  }
  return cache_;
}

SavedStates WindowStateTracker::snapshot() const {
  std::lock_guard lock(mutex_);
  return cache_;
}

std::optional<WindowStateTracker::Reading> WindowStateTracker::read(const Window& window,
                                                                    bool positions_known) {
  // Visibility doubles as the probe for a live window: if it cannot be read, there is no reading
  // at all. Later failures fall back singly, a size to 0 by 0 and a position to none, and
  // apply_full_update skips both.
  const auto visible = window.is_visible();
  if (!visible) return std::nullopt;
  std::optional<PhysicalPosition> position;
  if (positions_known) {
    if (auto outer = window.outer_position()) position = *outer;
  }
  const auto flags = value_or(window.state(), WindowStateFlags{});
  return Reading{
      .maximized = flags.maximized,
      .minimized = flags.minimized,
      .fullscreen = flags.fullscreen,
      .decorated = value_or(window.is_decorated(), true),
      .visible = *visible,
      .size = value_or(window.inner_size(), PhysicalSize{}),
      .position = position,
  };
}

void WindowStateTracker::apply_full_update(SavedWindowState& state, const Reading& reading) const {
  const StateFlags flags = settings_.flags;
  if (flags.has(StateFlag::maximized)) state.maximized = reading.maximized;
  if (flags.has(StateFlag::fullscreen)) state.fullscreen = reading.fullscreen;
  if (flags.has(StateFlag::decorations)) state.decorated = reading.decorated;
  if (flags.has(StateFlag::visible)) state.visible = reading.visible;
  // A maximized or minimized window keeps its earlier size and place, so the normal geometry is
  // not lost. This holds for frameless windows too, whose maximized size resized does record.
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

// The pointer leads into windows_, so it may be used only while the lock is held and the entry is
// not erased. The search is linear because the map is keyed by label.
std::pair<const std::string, WindowStateTracker::Entry>* WindowStateTracker::entry_for(EntryId id) {
  // By identity, not label: a late event of a closed window never lands on the new window
  // of the same label.
  for (auto& labelled : windows_) {
    if (labelled.second.id == id) return &labelled;
  }
  return nullptr;
}

}  // namespace dovra::platform::window_state
