#include "platform/services/view_settings/zoom_steps.hpp"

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

}  // namespace dovra::platform::view_settings
