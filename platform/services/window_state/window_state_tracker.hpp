#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/services/window_state/saved_window_state.hpp"
#include "platform/services/window_state/tracked_window.hpp"

namespace dovra::platform::window_state {

struct WindowStateSettings {
  StateFlags flags;
  // Windows whose label passes are restored and tracked; the others are left alone.
  std::function<bool(std::string_view label)> tracks_label;
};

// The shell's choice: every property but visibility (55), and only the main window.
WindowStateSettings main_window_settings();

// The cache of saved states and the windows it follows. The platform reports each window's
// creation and events here; window calls are made outside the lock, so a window that reports
// an event from inside one of them does not dead-lock.
class WindowStateTracker {
 public:
  explicit WindowStateTracker(WindowStateSettings settings, SavedStates loaded = {});

  // After the window is built and before it is shown: restores its saved state if the label
  // is tracked, then follows its events.
  void window_created(const std::shared_ptr<TrackedWindow>& window);

  void window_moved(const TrackedWindow& window, PhysicalPosition new_position);
  void window_resized(const TrackedWindow& window, PhysicalSize new_size);
  void close_requested(const TrackedWindow& window);
  void window_destroyed(const TrackedWindow& window);

  // The full update from every window that still exists; what is to be written at exit.
  SavedStates update_all();
  SavedStates snapshot() const;

 private:
  struct Entry {
    std::shared_ptr<TrackedWindow> window;
    bool restoring = false;
    // Maximized, and prev_x/prev_y already hold the place to return to: a window manager may
    // move a maximized window more than once, and only the first move left the normal place.
    bool normal_place_kept = false;
  };

  void restore(TrackedWindow& window, const SavedWindowState& state) const;
  // The live properties of the full update, read outside the lock.
  struct Reading {
    bool maximized, minimized, fullscreen, decorated, visible;
    PhysicalSize size;
    std::optional<PhysicalPosition> position;
  };
  static Reading read(const TrackedWindow& window);
  void apply_full_update(SavedWindowState& state, const Reading& reading) const;
  // The entry following this very window (a re-created window may share the label).
  std::pair<const std::string, Entry>* entry_for(const TrackedWindow& window);

  const WindowStateSettings settings_;
  mutable std::mutex mutex_;
  SavedStates cache_;
  std::map<std::string, Entry> windows_;
};

}  // namespace dovra::platform::window_state
