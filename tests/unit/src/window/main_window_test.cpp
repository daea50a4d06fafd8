/*
 * Follows the main window through its life on a headless backend that records operations as text
 * and can be told to fail one. The tests create the window, play a user who closes or minimizes
 * it, show it again, and compare the recorded steps in order. Together they fix the rule that
 * closing hides the window labelled "main", and that showing reuses it or builds it when there is
 * none. A step that fails on an existing window leaves no log record, whereas a build that fails
 * during show_main_window leaves one.
 */
#include "src/window/main_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/src/headless_shell.hpp"

namespace dovra::window {
namespace {

using platform::headless::Operation;
using Ops = std::vector<std::string>;

TEST(MainWindow, IsBuiltHiddenOnTheSplashPageThenShown) {
  testing::HeadlessShell shell;
  auto window = create_main_window(shell.app());
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(window->label(), "main");

  // `description` holds what was asked for at build time, while the state around it follows later
  // operations. That is why `description.visible` is false and `state->visible` is true in the
  // same test.
  const auto state = shell.backend().window_state("main");
  const auto& description = state->description;
  EXPECT_EQ(description.url, platform::WindowUrl(platform::BuiltinPage{"index.html"}));
  EXPECT_EQ(description.inner_size, (platform::LogicalSize{1280, 832}));
  EXPECT_EQ(description.min_inner_size, (platform::LogicalSize{800, 560}));
  EXPECT_FALSE(description.position.has_value());
  EXPECT_FALSE(description.visible);
  // The platform's command bridge comes first, the shell bridge after it.
  ASSERT_EQ(description.top_frame_scripts.size(), 2u);
  EXPECT_NE(description.top_frame_scripts[0].find("__DOVRA_INTERNALS__"), std::string::npos);
  // The version macro is a string literal joined between two raw literals, so the expected text
  // follows the project's version.
  EXPECT_NE(
      description.top_frame_scripts[1].find(
          R"({"origin":"https://svc.example","platform":"linux","version":")" DOVRA_PROJECT_VERSION
          R"("})"),
      std::string::npos);
  EXPECT_TRUE(description.on_navigation && description.on_new_window &&
              description.on_download_requested && description.on_download_finished);

  EXPECT_EQ(shell.backend().operations(), (Ops{"build main", "show main"}));
  EXPECT_TRUE(state->visible);
}

TEST(MainWindow, CloseHidesAndShowBringsTheSameWindowBack) {
  testing::HeadlessShell shell;
  ASSERT_TRUE(create_main_window(shell.app()).ok());
  shell.backend().user_close("main");

  auto state = shell.backend().window_state("main");
  // Closing must not destroy the window, or the later show would have to build a second one and
  // lose the page.
  EXPECT_FALSE(state->destroyed);
  EXPECT_FALSE(state->visible);

  // Minimizing gives the unminimize step something to undo. What the user does is not recorded as
  // an operation; how the shell reacts is.
  shell.backend().user_minimize("main");
  show_main_window(shell.app());
  // The platform hears that the shell runs on without its window.
  EXPECT_EQ(shell.backend().operations(),
            (Ops{"build main", "show main", "hide main", "closed_to_background", "show main",
                 "unminimize main", "focus main"}));
  state = shell.backend().window_state("main");
  EXPECT_TRUE(state->visible);
  EXPECT_FALSE(state->minimized);
  EXPECT_TRUE(state->focused);
}

TEST(MainWindow, FailedHideOnCloseKeepsTheWindow) {
  testing::HeadlessShell shell;
  ASSERT_TRUE(create_main_window(shell.app()).ok());
  shell.backend().fail(Operation::hide, "no");
  shell.backend().user_close("main");
  // A failed hide must not fall back to destroying the window, and it writes no record either.
  EXPECT_FALSE(shell.backend().window_state("main")->destroyed);
  EXPECT_TRUE(shell.log().records().empty());
  // Still on screen: nothing to say about running on.
  const auto operations = shell.backend().operations();
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "closed_to_background"), 0);
}

TEST(MainWindow, ShowCarriesOnPastEachFailedStepWithoutRecords) {
  testing::HeadlessShell shell;
  ASSERT_TRUE(create_main_window(shell.app()).ok());
  // Planned after creation, because create_main_window shows the window too and would meet the
  // failure itself.
  shell.backend().fail(Operation::show, "show failed");
  shell.backend().fail(Operation::unminimize, "unminimize failed");
  shell.backend().fail(Operation::focus, "focus failed");
  show_main_window(shell.app());
  // The first two entries come from creation. Failed attempts are recorded as well, which proves
  // that unminimize and focus were still tried after show had failed.
  EXPECT_EQ(shell.backend().operations(),
            (Ops{"build main", "show main", "show main", "unminimize main", "focus main"}));
  EXPECT_TRUE(shell.log().records().empty());
}

TEST(MainWindow, FailedFirstShowLeavesAHiddenWindowThatALaterShowFinds) {
  testing::HeadlessShell shell;
  shell.backend().fail(Operation::show, "display gone");
  auto first = create_main_window(shell.app());
  // The error is that of the show step; the build had already succeeded, so the window exists
  // under its label.
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message, "display gone");
  EXPECT_FALSE(shell.backend().window_state("main")->visible);

  show_main_window(shell.app());
  // There is one build and two shows. The first show failed during creation; the second comes from
  // show_main_window and works, because the planned failure was used up.
  EXPECT_EQ(shell.backend().operations(),
            (Ops{"build main", "show main", "show main", "unminimize main", "focus main"}));
  EXPECT_TRUE(shell.backend().window_state("main")->visible);
}

TEST(MainWindow, ShowBuildsTheWindowWhenThereIsNone) {
  testing::HeadlessShell shell;
  show_main_window(shell.app());
  // The first show belongs to creating the window. The second is the opening step of
  // show_main_window, which is not skipped after a fresh build.
  EXPECT_EQ(shell.backend().operations(),
            (Ops{"build main", "show main", "show main", "unminimize main", "focus main"}));
}

TEST(MainWindow, FailedBuildFromShowWritesTheRecord) {
  testing::HeadlessShell shell;
  shell.backend().fail(Operation::build, "out of windows");
  show_main_window(shell.app());
  const auto records = shell.log().records();
  // Ends the test before `records[0]` is read from an empty list.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::LogLevel::error);
  EXPECT_EQ(records[0].target, "dovra::window");
  EXPECT_EQ(records[0].message, "could not open the main window: out of windows");
  // Nothing follows the failed build, as there is no window to show, unminimize or focus.
  EXPECT_EQ(shell.backend().operations(), (Ops{"build main"}));
}

}  // namespace
}  // namespace dovra::window
