#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.hpp"

namespace dovra::platform::window_state {

// The platform's own units, so geometry passes between the two unchanged.
using PhysicalSize = platform::PhysicalSize;
using PhysicalPosition = platform::PhysicalPosition;

// A monitor's rectangle in physical pixels, in the desktop's coordinates.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the window-state service needs of a window. Calls come on the user-interface thread.
class TrackedWindow {
 public:
  virtual ~TrackedWindow() = default;

  virtual std::string label() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  // Empty where the display system keeps window positions to itself (Wayland): the position
  // is then neither saved nor restored and the system places the window.
  virtual std::optional<PhysicalPosition> outer_position() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_visible() const = 0;
  // The monitors attached now.
  virtual std::vector<MonitorRect> monitors() const = 0;

  virtual void set_decorations(bool decorated) = 0;
  virtual void set_outer_position(PhysicalPosition position) = 0;
  virtual void set_inner_size(PhysicalSize size) = 0;
  virtual void maximize() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
};

}  // namespace dovra::platform::window_state
