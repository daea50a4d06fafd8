/*
 * Checks that state changes agree across the flags in events, the query methods and the window's
 * geometry. Tests that follow events attach the log, request a state, wait for its flags and then
 * query the window. Returning to normal must also restore the size and place the window had
 * before. The last two tests start from a hidden window, where settings have to hold before it is
 * first shown.
 */
#include "tests/contract/contract.hpp"

namespace dovra::platform::contract {
namespace {

template <class Backend>
class WindowStates : public ContractTest<Backend> {
 protected:
  // Skipping in SetUp keeps the test body from running. It applies to the whole suite, including
  // the decorations test.
  void SetUp() override {
    if (!Backend::has_window_manager()) {
      GTEST_SKIP() << "maximize, minimize and full screen need a window manager (openbox)";
    }
  }

  // Compares the complete set of flags of the latest state event, so maximized together with full
  // screen does not pass for maximized alone. An empty log matches nothing, not even the all-false
  // flags.
  bool reaches(WindowStateFlags flags) {
    return Backend::wait_until([&] { return this->events_.last_state() == flags; });
  }
};
TYPED_TEST_SUITE(WindowStates, ::testing::Types<BackendUnderTest>);

TYPED_TEST(WindowStates, MaximizeAndFullScreenComeBackToTheNormalGeometry) {
  auto window = this->build_window("maximized", true, LogicalPosition{60, 50});
  TypeParam::wait_shown(window);
  ASSERT_TRUE(window.on_window_event(this->events_.listener()));
  const auto normal_size = window.inner_size().value();
  const auto normal_place = window.outer_position().value();

  // Member pointers let one loop body drive both states; each case pairs a setter with the query
  // and the flags that must follow from it.
  struct Case {
    const char* name;
    Result<void> (Window::*set)(bool) const;
    Result<bool> (Window::*query)() const;
    WindowStateFlags flags;
  };
  for (const Case& state :
       {Case{"maximized", &Window::set_maximized, &Window::is_maximized, {.maximized = true}},
        Case{"full screen",
             &Window::set_fullscreen,
             &Window::is_fullscreen,
             {.fullscreen = true}}}) {
    SCOPED_TRACE(state.name);
    // Without this, a resize logged while maximizing could satisfy the resize check of the full
    // screen round.
    this->events_.clear();
    ASSERT_TRUE((window.*state.set)(true));
    ASSERT_TRUE(this->reaches(state.flags));
    EXPECT_TRUE((window.*state.query)().value());
    // The flags and the new size may arrive in separate events, so seeing the flags does not yet
    // mean the size has changed.
    ASSERT_TRUE(TypeParam::wait_until([&] { return window.inner_size().value() != normal_size; }));
    EXPECT_GT(window.inner_size().value().width, normal_size.width);
    EXPECT_TRUE(this->events_.resized_to(window.inner_size().value()));

    ASSERT_TRUE((window.*state.set)(false));
    ASSERT_TRUE(this->reaches(WindowStateFlags{}));
    EXPECT_FALSE((window.*state.query)().value());
    // The outcome of the wait is left to the two checks below, which print the actual size and
    // position if the window did not come back.
    TypeParam::wait_until([&] {
      return window.inner_size().value() == normal_size &&
             window.outer_position().value() == normal_place;
    });
    EXPECT_EQ(window.inner_size().value(), normal_size);
    EXPECT_EQ(window.outer_position().value(), normal_place);
  }
}

TYPED_TEST(WindowStates, MinimizeAndUnminimizeAreReported) {
  auto window = this->build_window("minimized", true);
  TypeParam::wait_shown(window);
  ASSERT_TRUE(window.on_window_event(this->events_.listener()));

  ASSERT_TRUE(window.minimize());
  ASSERT_TRUE(this->reaches({.minimized = true}));
  EXPECT_TRUE(window.is_minimized().value());
  ASSERT_TRUE(window.unminimize());
  // Default flags mean that the window is neither minimized nor in another state; the minimized
  // event before it cannot match.
  ASSERT_TRUE(this->reaches(WindowStateFlags{}));
  EXPECT_FALSE(window.is_minimized().value());
}

// What the window-state service does at start-up: a hidden window gets its saved place,
// size and maximized state, is shown maximized, and later comes back to the saved geometry.
TYPED_TEST(WindowStates, AHiddenWindowIsShownMaximizedAndUnmaximizesToItsSavedGeometry) {
  auto window = this->build_window("saved", false);
  const PhysicalSize size{physical(420), physical(280)};
  const PhysicalPosition place{static_cast<std::int32_t>(physical(110)),
                               static_cast<std::int32_t>(physical(70))};
  // Place and size are set before maximizing, so they become the normal geometry that the window
  // returns to at the end.
  ASSERT_TRUE(window.set_outer_position(place));
  ASSERT_TRUE(window.set_inner_size(size));
  ASSERT_TRUE(window.set_maximized(true));
  EXPECT_TRUE(window.is_maximized().value());

  ASSERT_TRUE(window.on_window_event(this->events_.listener()));
  ASSERT_TRUE(window.show());
  TypeParam::wait_shown(window);
  // At scale 1 this waits for a width above 420. The maximized flag was already true while hidden,
  // so the width is what shows that the state was applied on screen.
  ASSERT_TRUE(
      TypeParam::wait_until([&] { return window.inner_size().value().width > size.width; }));
  EXPECT_TRUE(window.is_maximized().value());

  ASSERT_TRUE(window.set_maximized(false));
  // All three conditions must hold at the same moment, since the state, size and position may come
  // back in separate steps.
  EXPECT_TRUE(TypeParam::wait_until([&] {
    return !window.is_maximized().value() && window.inner_size().value() == size &&
           window.outer_position().value() == place;
  }));
}

TYPED_TEST(WindowStates, DecorationsAndVisibilityAreReadBack) {
  auto window = this->build_window("plain", false);
  EXPECT_FALSE(window.is_visible().value());
  EXPECT_TRUE(window.is_decorated().value());
  EXPECT_TRUE(window.is_resizable().value());

  // Decorations are switched off while hidden and on again while visible, and each value is read
  // back without a wait.
  ASSERT_TRUE(window.set_decorations(false));
  EXPECT_FALSE(window.is_decorated().value());
  ASSERT_TRUE(window.show());
  EXPECT_TRUE(window.is_visible().value());
  ASSERT_TRUE(window.set_decorations(true));
  EXPECT_TRUE(window.is_decorated().value());
  ASSERT_TRUE(window.hide());
  EXPECT_FALSE(window.is_visible().value());
}

}  // namespace
}  // namespace dovra::platform::contract
