/*
 * Adapts a platform window to the interface the tracker works with. Queries replace an error by a
 * fixed fallback and setters drop their result, so a caller cannot tell a failed call from an
 * ordinary one. Monitors, and whether windows can be positioned at all, are asked of the
 * application handle rather than the window.
 */
#include "platform/services/window_state/platform_tracked_window.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace dovra::platform::window_state {
namespace {

template <class T>
T value_or(Result<T> result, T fallback) {
  return result ? std::move(*result) : fallback;
}

// A size from the file may be anything; the toolkits take sizes as int.
std::uint32_t clamp_to_int(std::uint32_t length) {
  // With a 32-bit int, 4294967295 becomes 2147483647; lengths up to that limit pass unchanged.
  return std::min<std::uint32_t>(length, std::numeric_limits<int>::max());
}

}  // namespace

// The label is read from window_ because the parameter has been moved from by then. This relies on
// window_ being declared before label_, since members are initialised in declaration order.
PlatformTrackedWindow::PlatformTrackedWindow(AppHandle app, Window window)
    : app_(std::move(app)), window_(std::move(window)), label_(window_.label()) {}

PhysicalSize PlatformTrackedWindow::inner_size() const {
  return value_or(window_.inner_size(), PhysicalSize{});
}

std::optional<PhysicalPosition> PlatformTrackedWindow::outer_position() const {
  // Asked first, so that no position is reported where it could not be restored. A failed query
  // below gives the same empty answer.
  if (!app_.can_position_windows()) return std::nullopt;
  auto position = window_.outer_position();
  if (!position) return std::nullopt;
  return *position;
}

bool PlatformTrackedWindow::is_maximized() const { return value_or(window_.is_maximized(), false); }
bool PlatformTrackedWindow::is_minimized() const { return value_or(window_.is_minimized(), false); }
bool PlatformTrackedWindow::is_fullscreen() const {
  return value_or(window_.is_fullscreen(), false);
}
// Decorated and resizable fall back to true, the ordinary state of a window; the other flags fall
// back to false.
bool PlatformTrackedWindow::is_decorated() const { return value_or(window_.is_decorated(), true); }
bool PlatformTrackedWindow::is_resizable() const { return value_or(window_.is_resizable(), true); }
bool PlatformTrackedWindow::is_visible() const { return value_or(window_.is_visible(), false); }

std::vector<MonitorRect> PlatformTrackedWindow::monitors() const {
  std::vector<MonitorRect> rects;
  auto attached = app_.monitors();
  // A failed query looks the same to the caller as having no monitors attached.
  if (!attached) return rects;
  for (const Monitor& monitor : *attached) {
    rects.push_back({monitor.x, monitor.y, monitor.width, monitor.height});
  }
  return rects;
}

void PlatformTrackedWindow::set_decorations(bool decorated) {
  (void)window_.set_decorations(decorated);
}

void PlatformTrackedWindow::set_outer_position(PhysicalPosition position) {
  (void)window_.set_outer_position(position);
}

void PlatformTrackedWindow::set_inner_size(PhysicalSize size) {
  (void)window_.set_inner_size({clamp_to_int(size.width), clamp_to_int(size.height)});
}

void PlatformTrackedWindow::maximize() { (void)window_.set_maximized(true); }

void PlatformTrackedWindow::set_fullscreen(bool fullscreen) {
  (void)window_.set_fullscreen(fullscreen);
}

void PlatformTrackedWindow::show() { (void)window_.show(); }
void PlatformTrackedWindow::focus() { (void)window_.focus(); }

}  // namespace dovra::platform::window_state
