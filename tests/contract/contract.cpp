/*
 * Turns GDK_SCALE into the pixel sizes the tests expect, and searches recorded window events,
 * where a position or size may match anywhere but the state comes from the latest change.
 */
#include "tests/contract/contract.hpp"

#include <cmath>
#include <cstdlib>

namespace dovra::platform::contract {

double expected_scale() {
  const char* scale = std::getenv("GDK_SCALE");
  // Unset, non-numeric and smaller values count as 1; with GDK_SCALE=2, physical(320) is 640.
  return scale && std::atoi(scale) > 1 ? std::atoi(scale) : 1;
}

std::uint32_t physical(double logical) {
  return static_cast<std::uint32_t>(std::lround(logical * expected_scale()));
}

bool EventLog::moved_to(PhysicalPosition position) const {
  for (const auto& event : events_) {
    if (event.kind() == WindowEvent::Kind::moved && event.position() == position) return true;
  }
  return false;
}

bool EventLog::resized_to(PhysicalSize size) const {
  for (const auto& event : events_) {
    if (event.kind() == WindowEvent::Kind::resized && event.size() == size) return true;
  }
  return false;
}

std::optional<WindowStateFlags> EventLog::last_state() const {
  std::optional<WindowStateFlags> state;
  for (const auto& event : events_) {
    if (event.kind() == WindowEvent::Kind::state_changed) state = event.state();
  }
  return state;
}

}  // namespace dovra::platform::contract
