/*
 * Checks the test that decides whether a window rectangle still lies on a screen. It counts
 * corners only: one corner on a monitor is enough, while a large rectangle that covers a monitor
 * with all its corners outside does not count. Left and top borders belong to a monitor, right and
 * bottom borders do not.
 */
#include "platform/services/window_state/monitor_placement.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dovra::platform::window_state {
namespace {

TEST(MonitorPlacement, OneCornerOnAMonitorIsEnough) {
  // A 1920x1080 monitor and a 1280x1024 one to its right, raised by 200.
  const std::vector<Monitor> monitors = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
  struct Case {
    const char* name;
    PhysicalPosition origin;
    PhysicalSize size;
    bool on_a_monitor;
  };
  // The wrapping case: 2147483647 + 2147483659 is 4294967306, which 32 bits would cut to 10 and so
  // place on the first monitor.
  const Case cases[] = {
      {"inside the first", {100, 100}, {800, 600}, true},
      {"only the bottom-right corner on", {-500, -500}, {600, 600}, true},
      {"right edge on the left border", {-800, 10}, {800, 600}, true},
      {"left of every monitor", {-900, 10}, {800, 600}, false},
      {"top-left on the left border", {0, 0}, {10, 10}, true},
      {"at the right border, excluded", {3200, 0}, {100, 100}, false},
      {"below the first, excluded", {10, 1080}, {100, 100}, false},
      {"above the first, on the raised second", {1950, -150}, {100, 100}, true},
      {"spans a monitor with no corner on it", {-100, -300}, {5000, 5000}, false},
      {"right side would wrap in 32 bits", {2147483647, 0}, {2147483659u, 10}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rectangle_touches_a_monitor(c.origin, c.size, monitors), c.on_a_monitor) << c.name;
  }
  EXPECT_FALSE(rectangle_touches_a_monitor({0, 0}, {800, 600}, {}));
}

}  // namespace
}  // namespace dovra::platform::window_state
