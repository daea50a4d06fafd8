/*
 * Pins down the zoom arithmetic: stepping to the neighbouring level, replacing unusable levels by
 * the default, and turning wheel movement into steps. The stepping functions are checked as plain
 * calls with a level going in and a level coming out. WheelZoom alone keeps state here, since it
 * carries the unused fraction of one delta into the next.
 */
#include "platform/services/view_settings/zoom_steps.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace dovra::platform::view_settings {
namespace {

TEST(ZoomSteps, StepThroughTheLevelsAndStopAtTheEnds) {
  struct Case {
    double from;
    double in;
    double out;
  };
  const Case cases[] = {
      {1.0, 1.1, 0.9},       {0.3, 0.5, 0.3},  // smallest stays
      {3.0, 3.0, 2.5},                         // largest stays
      {1.2, 1.25, 1.1},                        // between steps: the neighbours
      {1.2500001, 1.5, 1.1},                   // the engine's rounding does not count as a step
      {0.6699999, 0.8, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_DOUBLE_EQ(zoom_in(c.from), c.in);
    EXPECT_DOUBLE_EQ(zoom_out(c.from), c.out);
  }
}

TEST(ZoomSteps, NonsenseLevelsBecomeTheDefault) {
  for (double level : {0.0, -1.0, 0.1, 3.5, 1e300, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(valid_zoom_or_default(level), kDefaultZoom);
    // 1.1 is the step above 1.0, so zoom_in starts again from 1.0 instead of stepping from the
    // unusable level.
    EXPECT_EQ(zoom_in(level), 1.1);
  }
  EXPECT_EQ(valid_zoom_or_default(2.5), 2.5);
}

TEST(ZoomSteps, KeysStepOrReset) {
  EXPECT_EQ(zoom_after(ZoomStep::in, 1.25), 1.5);
  EXPECT_EQ(zoom_after(ZoomStep::out, 1.25), 1.1);
  EXPECT_EQ(zoom_after(ZoomStep::reset, 2.5), kDefaultZoom);
  EXPECT_FALSE(zoom_differs(1.25, 1.2500001));
  EXPECT_TRUE(zoom_differs(1.25, 1.1));
}

TEST(ZoomSteps, TheWheelZoomsByWholeStepsOnly) {
  using enum ZoomStep;
  struct Case {
    std::vector<double> deltas;
    std::vector<ZoomStep> steps;  // of the last delta
  };
  // Negative deltas zoom in, positive ones out. 0.4 three times makes 1.2, one whole step; 0.6 and
  // -1.2 leave -0.6, which is none. NaN must not enter the sum, or the sum would still be NaN when
  // the 1 arrives.
  const std::vector<Case> cases = {
      {{-1}, {in}},
      {{1}, {out}},
      {{0.4, 0.4}, {}},
      {{0.4, 0.4, 0.4}, {out}},  // fractions add up
      {{0.6, -1.2}, {}},         // and cancel out
      {{-2.5}, {in, in}},
      {{1e300}, std::vector<ZoomStep>(std::size(kZoomLevels), out)},  // no endless loop
      {{std::numeric_limits<double>::quiet_NaN(), 1}, {out}},
  };
  for (const auto& c : cases) {
    WheelZoom wheel;
    std::vector<ZoomStep> last;
    for (double delta : c.deltas) last = wheel.scrolled(delta);
    EXPECT_EQ(last, c.steps) << testing::PrintToString(c.deltas);
  }
}

}  // namespace
}  // namespace dovra::platform::view_settings
