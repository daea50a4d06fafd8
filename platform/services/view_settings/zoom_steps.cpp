/*
 * Moves a zoom level along the fixed table and turns wheel movement into whole steps. zoom_after
 * picks the table search for a step, and both searches first replace an unusable level by the
 * default. WheelZoom changes no level itself; it carries the unused fraction of a step from call
 * to call.
 */
#include "platform/services/view_settings/zoom_steps.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dovra::platform::view_settings {
namespace {

// Levels read back from the engine are not always the exact doubles set.
constexpr double kTolerance = 0.001;

}  // namespace

double zoom_in(double current) {
  current = valid_zoom_or_default(current);
  for (double level : kZoomLevels) {
    // The tolerance stops a level from stepping to itself: 1.0999 goes to 1.25, not to 1.1.
    if (level > current + kTolerance) return level;
  }
  return std::end(kZoomLevels)[-1];
}

double zoom_out(double current) {
  current = valid_zoom_or_default(current);
  for (auto it = std::rbegin(kZoomLevels); it != std::rend(kZoomLevels); ++it) {
    if (*it < current - kTolerance) return *it;
  }
  return kZoomLevels[0];
}

double valid_zoom_or_default(double level) {
  if (!std::isfinite(level) || level < kZoomLevels[0] - kTolerance ||
      level > std::end(kZoomLevels)[-1] + kTolerance) {
    return kDefaultZoom;
  }
  return level;
}

double zoom_after(ZoomStep step, double current) {
  switch (step) {
    case ZoomStep::in:
      return zoom_in(current);
    case ZoomStep::out:
      return zoom_out(current);
    case ZoomStep::reset:
      break;
  }
  return kDefaultZoom;
}

bool zoom_differs(double a, double b) { return std::abs(a - b) >= kTolerance / 10; }

std::vector<ZoomStep> WheelZoom::scrolled(double delta) {
  std::vector<ZoomStep> steps;
  // A NaN added to steps_ would stay there, and no later scrolling would give a step.
  if (!std::isfinite(delta)) return steps;
  // More steps than there are levels all end at the first or last one.
  const auto most = static_cast<double>(std::size(kZoomLevels));
  steps_ = std::clamp(steps_ + delta, -most, most);
  while (steps_ <= -1) {
    steps_ += 1;
    steps.push_back(ZoomStep::in);
  }
  // Scrolling 0.6 twice adds up to 1.2, which gives one step out and leaves about 0.2.
  while (steps_ >= 1) {
    steps_ -= 1;
    steps.push_back(ZoomStep::out);
  }
  return steps;
}

}  // namespace dovra::platform::view_settings
