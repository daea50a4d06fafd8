#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/services/window_state/saved_window_state.hpp"

namespace dovra::platform::window_state {

struct WindowStateSettings {
  StateFlags flags;
  // Windows whose label passes are restored and tracked; the others are left alone.
  std::function<bool(std::string_view label)> tracks_label;
};

// The shell's choice: every property but visibility (55), and only the main window.
WindowStateSettings main_window_settings();

// The cache of saved states and the windows it follows. Window calls are made outside the
// lock, so a window that reports an event from inside one of them does not dead-lock.
class WindowStateTracker {
 public:
  explicit WindowStateTracker(WindowStateSettings settings, SavedStates loaded = {});
  // Windows' listeners point here.
  WindowStateTracker(const WindowStateTracker&) = delete;
  WindowStateTracker& operator=(const WindowStateTracker&) = delete;

  // After the window is built and before it is shown: if its label is tracked, restores its
  // saved state and follows its events, but for those the restore causes, until it is
  // destroyed.
  void follow(const AppHandle& app, const Window& window);

  // The full update from every followed window that still answers; what is written at exit.
  SavedStates update_all();
  SavedStates snapshot() const;

 private:
  using EntryId = std::uint64_t;
  struct Entry {
    EntryId id = 0;
    Window window;
    // False where the display system keeps window positions to itself (Wayland): the
    // position is then neither saved nor restored and the system places the window.
    bool positions_known = false;
    bool restoring = false;
    // Maximized, and prev_x/prev_y already hold the place to return to: a window manager may
    // move a maximized window more than once, and only the first move left the normal place.
    bool normal_place_kept = false;
  };
  // The live properties of the full update, read outside the lock.
  struct Reading {
    bool maximized, minimized, fullscreen, decorated, visible;
    PhysicalSize size;
    std::optional<PhysicalPosition> position;
  };

  void restore(const Window& window, const SavedWindowState& state,
               const std::vector<Monitor>& monitors, bool positions_known) const;
  void on_event(EntryId id, const WindowEvent& event);
  // A copy of the entry, unless it is gone or still being restored.
  std::optional<Entry> settled(EntryId id);
  void moved(EntryId id, PhysicalPosition new_position);
  void resized(EntryId id, PhysicalSize new_size);
  void close_requested(EntryId id);
  void destroyed(EntryId id);
  // Empty when the window no longer answers: it is gone, and what it would read as must not
  // overwrite what it last reported.
  static std::optional<Reading> read(const Window& window, bool positions_known);
  void apply_full_update(SavedWindowState& state, const Reading& reading) const;
  // The entry of this very window (lock held); a re-created window may share the label.
  std::pair<const std::string, Entry>* entry_for(EntryId id);

  const WindowStateSettings settings_;
  mutable std::mutex mutex_;
  SavedStates cache_;
  std::map<std::string, Entry> windows_;
  EntryId next_id_ = 1;
};

}  // namespace dovra::platform::window_state
