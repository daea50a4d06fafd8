#pragma once

#include <span>

#include "platform/types.hpp"

namespace dovra::platform::window_state {

// Whether any corner of the rectangle (x, y)-(x + width, y + height) lies on one of the
// monitors; a monitor covers left <= x < left + width and the same vertically.
bool rectangle_touches_a_monitor(PhysicalPosition origin, PhysicalSize size,
                                 std::span<const Monitor> monitors);

}  // namespace dovra::platform::window_state
