#include "platform/services/view_settings/zoom_steps.hpp"

#include <gtest/gtest.h>

#include <limits>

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
    EXPECT_EQ(zoom_in(level), 1.1);
  }
  EXPECT_EQ(valid_zoom_or_default(2.5), 2.5);
}

}  // namespace
}  // namespace dovra::platform::view_settings
