#pragma once

#include <vector>

namespace dovra::platform::view_settings {

// The zoom levels the keys and the wheel step through, as browsers offer them.
inline constexpr double kZoomLevels[] = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                         1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
inline constexpr double kDefaultZoom = 1.0;

// The next level above (below) the current one; the largest (smallest) stays where it is.
// A level between two steps goes to the neighbouring step, so odd values come back in line.
double zoom_in(double current);
double zoom_out(double current);
// A finite level within the range of the steps, or the default.
double valid_zoom_or_default(double level);

// What the zoom keys ask for.
enum class ZoomStep { in, out, reset };
// The level after the step from the current one.
double zoom_after(ZoomStep step, double current);
// Whether two levels differ by more than the engine's rounding.
bool zoom_differs(double a, double b);

// Ctrl+wheel: smooth scrolling reports fractions of a wheel step, and only whole steps zoom.
class WheelZoom {
 public:
  // delta: wheel steps down (negative: up, which zooms in). The zoom steps to take now.
  std::vector<ZoomStep> scrolled(double delta);

 private:
  double steps_ = 0;
};

}  // namespace dovra::platform::view_settings
