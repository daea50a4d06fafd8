#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/harness/environment.hpp"

namespace dovra::e2e {

using WindowId = unsigned long;

struct Point {
  int x = 0;
  int y = 0;
};

// Where a window is on the screen and its size, in pixels.
struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The pixels of one window, 0xRRGGBB each, row by row.
struct Snapshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// What a user sees and does on the virtual display: windows, clicks and pixels. Input goes
// through xdotool as real X events, so pages get user gestures.
class Desktop {
 public:
  explicit Desktop(harness::Environment environment) : environment_(std::move(environment)) {}

  // The mapped top-level windows of a process, in the order the X server lists them.
  std::vector<WindowId> visible_windows_of(pid_t pid) const;
  // Raises the window, moves the pointer to a point inside it and clicks button 1.
  Result<void> click(WindowId window, Point inside) const;
  Result<Snapshot> snapshot(WindowId window) const;
  Result<Geometry> geometry(WindowId window) const;
  // What the window manager sends when the user presses a window's close button.
  Result<void> request_close(WindowId window) const;
  // Gives the keyboard focus to the root window, away from every application.
  Result<void> focus_nothing() const;
  // The top-level window that holds the keyboard focus, if any.
  std::optional<WindowId> focused_window() const;

  // Whether a window manager has announced itself on the display.
  bool window_manager_running() const;
  // Whether the window manager manages the window: it has given it a frame.
  bool is_managed(WindowId window) const;
  // The window manager's view of the window (_NET_WM_STATE).
  bool is_maximized(WindowId window) const;
  // Asks the window manager to maximize or restore the window, as its title-bar button does.
  Result<void> set_maximized(WindowId window, bool maximized) const;

 private:
  harness::Environment environment_;
};

}  // namespace dovra::e2e
