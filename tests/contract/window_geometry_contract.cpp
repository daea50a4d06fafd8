/*
 * Checks that windows take and report their geometry in physical pixels, both on screen and while
 * hidden. Visible windows are changed, waited for through their events and then read back, so
 * events and getters have to agree. Hidden windows must answer with the new values at once,
 * without a wait. Expected numbers come from physical() and expected_scale(), which keeps the
 * tests valid at other scale factors.
 */
#include "tests/contract/contract.hpp"

namespace dovra::platform::contract {
namespace {

template <class Backend>
class WindowGeometry : public ContractTest<Backend> {};
TYPED_TEST_SUITE(WindowGeometry, ::testing::Types<BackendUnderTest>);

TYPED_TEST(WindowGeometry, SizesArePhysicalPixelsOfTheDescribedLogicalSize) {
  auto window = this->build_window("described", true, LogicalPosition{40, 30});
  TypeParam::wait_shown(window);
  ASSERT_EQ(window.scale_factor().value(), expected_scale());
  EXPECT_EQ(window.inner_size().value(), (PhysicalSize{physical(320), physical(200)}));
  // At scale 2 the described position 40, 30 must read back as 80, 60. The casts are needed
  // because positions are signed while physical() returns an unsigned number.
  EXPECT_EQ(window.outer_position().value(),
            (PhysicalPosition{static_cast<std::int32_t>(physical(40)),
                              static_cast<std::int32_t>(physical(30))}));
}

TYPED_TEST(WindowGeometry, SetSizeAndPositionAreReportedAndReadBack) {
  auto window = this->build_window("round-trip", true);
  TypeParam::wait_shown(window);
  // Listening starts after the window has been shown and placed, so the log is not filled by its
  // first placement.
  ASSERT_TRUE(window.on_window_event(this->events_.listener()));

  const PhysicalSize size{physical(360), physical(240)};
  const PhysicalPosition place{static_cast<std::int32_t>(physical(70)),
                               static_cast<std::int32_t>(physical(60))};
  ASSERT_TRUE(window.set_inner_size(size));
  ASSERT_TRUE(window.set_outer_position(place));
  // Both conditions share one wait because the resize and the move may be reported in either
  // order.
  ASSERT_TRUE(TypeParam::wait_until(
      [&] { return this->events_.resized_to(size) && this->events_.moved_to(place); }));
  EXPECT_EQ(window.inner_size().value(), size);
  EXPECT_EQ(window.outer_position().value(), place);

  // What a saved position gives back puts the window where it was, frame and all.
  const auto saved = window.outer_position().value();
  // At scale 1 this goes from 70, 60 to 120, 100 and back. If the getter and setter disagreed
  // about whether the frame is included, the return trip would miss by the frame's size.
  const PhysicalPosition elsewhere{saved.x + static_cast<std::int32_t>(physical(50)),
                                   saved.y + static_cast<std::int32_t>(physical(40))};
  ASSERT_TRUE(window.set_outer_position(elsewhere));
  ASSERT_TRUE(TypeParam::wait_until([&] { return this->events_.moved_to(elsewhere); }));
  ASSERT_TRUE(window.set_outer_position(saved));
  // This wait asks the window and not the log, which already holds a move to the same position
  // from the first half of the test and would match at once.
  ASSERT_TRUE(TypeParam::wait_until([&] { return window.outer_position().value() == saved; }));
}

TYPED_TEST(WindowGeometry, AHiddenWindowTakesItsGeometryBeforeItIsShown) {
  auto window = this->build_window("restored", false);
  const PhysicalSize size{physical(400), physical(260)};
  const PhysicalPosition place{static_cast<std::int32_t>(physical(90)),
                               static_cast<std::int32_t>(physical(80))};
  ASSERT_TRUE(window.set_outer_position(place));
  ASSERT_TRUE(window.set_inner_size(size));
  EXPECT_EQ(window.inner_size().value(), size);
  EXPECT_EQ(window.outer_position().value(), place);

  // Showing must not replace the stored geometry with a default, so the same two values are read
  // again afterwards.
  ASSERT_TRUE(window.show());
  TypeParam::wait_shown(window);
  EXPECT_EQ(window.inner_size().value(), size);
  EXPECT_EQ(window.outer_position().value(), place);
}

TYPED_TEST(WindowGeometry, AnEmptySizeIsRefused) {
  auto window = this->build_window("empty", false);
  for (PhysicalSize size : {PhysicalSize{0, 100}, PhysicalSize{100, 0}}) {
    auto result = window.set_inner_size(size);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "window empty cannot be made 0 pixels wide or high");
  }
  // A refused call must leave the size as it was built, with neither the zero nor the 100 taken
  // over.
  EXPECT_EQ(window.inner_size().value(), (PhysicalSize{physical(320), physical(200)}));
}

}  // namespace
}  // namespace dovra::platform::contract
