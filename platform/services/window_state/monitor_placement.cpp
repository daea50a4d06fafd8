/*
 * Tests the four corners of a rectangle against each monitor and stops at the first hit. Only
 * corners count: a rectangle that surrounds a monitor gives false, as does an empty monitor list.
 */
#include "platform/services/window_state/monitor_placement.hpp"

#include <array>
#include <cstdint>

namespace dovra::platform::window_state {

namespace {

struct Point {
  std::int64_t x;
  std::int64_t y;
};

// A monitor at x 0 with width 1920 holds x 1919 but not 1920, so monitors side by side share no
// point. One without width or height holds none.
bool on_monitor(Point corner, const Monitor& monitor) {
  const std::int64_t left = monitor.x;
  const std::int64_t top = monitor.y;
  return left <= corner.x && corner.x < left + monitor.width && top <= corner.y &&
         corner.y < top + monitor.height;
}

}  // namespace

bool rectangle_touches_a_monitor(PhysicalPosition origin, PhysicalSize size,
                                 std::span<const Monitor> monitors) {
  // Wide arithmetic: a saved x near the top of its range plus a large width must not wrap.
  const std::int64_t left = origin.x;
  const std::int64_t top = origin.y;
  const std::int64_t right = left + size.width;
  const std::int64_t bottom = top + size.height;
  const std::array<Point, 4> corners{{{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
  for (const auto& monitor : monitors) {
    for (const auto& corner : corners) {
      if (on_monitor(corner, monitor)) return true;
    }
  }
  return false;
}

}  // namespace dovra::platform::window_state
