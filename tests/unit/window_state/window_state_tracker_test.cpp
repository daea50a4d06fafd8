/*
 * Drives WindowStateTracker with fake windows and checks it from two sides: the window's journal
 * shows which steps a restore took and in which order, and the tracker's snapshot shows what would
 * be saved. A restore runs inside window_created, so whatever the window should look like at that
 * moment has to be set before the call. Changes made through the user_ calls reach the tracker as
 * events, while fields set directly are seen only when the tracker reads the window, as in
 * close_requested and update_all.
 */
#include "platform/services/window_state/window_state_tracker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/window_state/fake_tracked_window.hpp"

namespace dovra::platform::window_state {
namespace {

// The current position 100,50 differs from the previous one 90,40, so a journal entry tells which
// of the two a restore used. The window is undecorated because the default is decorated, which
// makes that step visible too.
const SavedWindowState kNormal{.width = 800,
                               .height = 600,
                               .x = 100,
                               .y = 50,
                               .prev_x = 90,
                               .prev_y = 40,
                               .maximized = false,
                               .visible = true,
                               .decorated = false,
                               .fullscreen = false};

// A tracker together with a way to open windows on it. The windows keep the tracker's address, so
// a Shell has to stay in place for as long as a window may still report.
struct Shell {
  explicit Shell(SavedStates loaded, WindowStateSettings settings = main_window_settings())
      : tracker(std::move(settings), std::move(loaded)) {}

  std::shared_ptr<FakeWindow> open(const std::string& label = "main") {
    auto window = std::make_shared<FakeWindow>(label);
    // Set before window_created, so the events that the restore itself causes already reach the
    // tracker. Connected afterwards, the tests could not show that those events are ignored.
    window->reports_to = &tracker;
    tracker.window_created(window);
    return window;
  }

  WindowStateTracker tracker;
};

TEST(WindowStateRestore, AppliesTheSavedStateInOrderAndIgnoresItsOwnEvents) {
  Shell shell({{"main", kNormal}});
  auto window = shell.open();
  EXPECT_EQ(window->journal, (std::vector<std::string>{"decorations off", "move 100,50",
                                                       "size 800x600", "fullscreen off"}));
  // The moves and resizes the restore caused did not overwrite what was saved.
  EXPECT_EQ(shell.tracker.snapshot().at("main"), kNormal);
}

// The target is the previous position 90,40, not the current 100,50, because the latter belongs to
// the maximized window. Size and position come before the maximize step, so they describe the
// window it returns to when unmaximized.
TEST(WindowStateRestore, MaximizedWindowIsPlacedAtItsPreviousPositionThenMaximized) {
  SavedWindowState saved = kNormal;
  saved.maximized = true;
  saved.decorated = true;
  Shell shell({{"main", saved}});
  auto window = shell.open();
  EXPECT_EQ(window->journal,
            (std::vector<std::string>{"decorations on", "move 90,40", "size 800x600", "maximize",
                                      "fullscreen off"}));
  EXPECT_EQ(shell.tracker.snapshot().at("main"), saved);
}

TEST(WindowStateRestore, VisibilityIsRestoredOnlyWhenConfigured) {
  Shell shell({{"main", kNormal}}, WindowStateSettings{.flags = StateFlags(63),
                                                       .tracks_label = [](auto) { return true; }});
  auto window = shell.open();
  // With fewer than two entries, size() - 2 would wrap round to a huge unsigned index, so the test
  // stops here first.
  ASSERT_GE(window->journal.size(), 2u);
  // Showing and focusing come last, after the geometry is in place, so the window does not appear
  // and then jump.
  EXPECT_EQ(window->journal[window->journal.size() - 2], "show");
  EXPECT_EQ(window->journal.back(), "focus");

  // With this narrower flag value the journal holds the size step alone: position, decorations and
  // fullscreen are left out even though the saved state has them.
  Shell only_size(
      {{"main", kNormal}},
      WindowStateSettings{.flags = StateFlags(1), .tracks_label = [](auto) { return true; }});
  EXPECT_EQ(only_size.open()->journal, std::vector<std::string>{"size 800x600"});
}

TEST(WindowStateRestore, RectangleOnNoMonitorKeepsTheSystemPlacementButGetsTheSize) {
  SavedWindowState saved = kNormal;
  saved.x = 5000;
  Shell shell({{"main", saved}});
  auto window = std::make_shared<FakeWindow>("main");
  // The saved rectangle runs from x 5000 to 5800, wholly to the right of this 1920 wide monitor.
  // The window is built by hand because the monitor list must be set before window_created runs
  // the restore.
  window->attached = {{0, 0, 1920, 1080}};
  shell.tracker.window_created(window);
  EXPECT_EQ(window->journal,
            (std::vector<std::string>{"decorations off", "size 800x600", "fullscreen off"}));
}

TEST(WindowStateRestore, WithoutPositionsTheSystemPlacesTheWindow) {
  // Wayland: no position can be read or set; size and modes still come back.
  SavedWindowState saved = kNormal;
  saved.maximized = true;
  Shell shell({{"main", saved}});
  auto window = std::make_shared<FakeWindow>("main");
  // Cleared before the window is handed over, so the restore finds no position; the expected
  // journal then has no move, although a maximized state would otherwise be placed first.
  window->position.reset();
  window->reports_to = &shell.tracker;
  shell.tracker.window_created(window);
  EXPECT_EQ(window->journal, (std::vector<std::string>{"decorations off", "size 800x600",
                                                       "maximize", "fullscreen off"}));
  window->maximized = false;
  window->user_resizes_to({700, 500});
  // The close makes the tracker read the window once more, which must not replace the saved
  // position either.
  shell.tracker.close_requested(*window);
  const auto state = shell.tracker.snapshot().at("main");
  EXPECT_EQ((PhysicalSize{state.width, state.height}), (PhysicalSize{700, 500}));
  // The last known position is kept rather than replaced by a made-up one.
  EXPECT_EQ((PhysicalPosition{state.x, state.y}), (PhysicalPosition{100, 50}));
}

TEST(WindowStateRestore, NoOrDefaultStateRestoresNothingAndStartsFromTheDefault) {
  // A saved state equal to the default counts the same as no entry at all: the journal stays empty
  // in both rounds, yet an entry for main exists afterwards.
  for (const SavedStates& loaded : {SavedStates{}, SavedStates{{"main", kDefaultSavedState}}}) {
    Shell shell(loaded);
    auto window = shell.open();
    EXPECT_TRUE(window->journal.empty());
    EXPECT_EQ(shell.tracker.snapshot(), (SavedStates{{"main", kDefaultSavedState}}));
    // Tracking has to work even when there was nothing to restore.
    window->user_moves_to({30, 20});
    EXPECT_EQ(shell.tracker.snapshot().at("main").x, 30);
  }
}

// A move shifts the old position into the previous one: from 100,50 with previous 90,40, a move to
// 300,200 leaves 300,200 with previous 100,50, and 90,40 is dropped. While minimised, neither pair
// changes.
TEST(WindowStateTracking, MovesKeepThePreviousPositionUnlessMinimised) {
  Shell shell({{"main", kNormal}});
  auto window = shell.open();
  window->user_moves_to({300, 200});
  auto state = shell.tracker.snapshot().at("main");
  EXPECT_EQ((std::vector<int>{state.x, state.y, state.prev_x, state.prev_y}),
            (std::vector<int>{300, 200, 100, 50}));

  window->minimized = true;
  window->user_moves_to({-32000, -32000});
  state = shell.tracker.snapshot().at("main");
  EXPECT_EQ((std::vector<int>{state.x, state.y, state.prev_x, state.prev_y}),
            (std::vector<int>{300, 200, 100, 50}));
}

TEST(WindowStateTracking, ResizesCountOnlyForANormalWindow) {
  Shell shell({{"main", kNormal}});
  auto window = shell.open();
  // The restore removed the frame, and an unframed maximized window's size counts as its own, so
  // the frame is put back to test the ordinary case.
  window->decorated = true;
  window->user_resizes_to({1000, 700});
  EXPECT_EQ(shell.tracker.snapshot().at("main").width, 1000u);

  window->user_maximizes();
  window->minimized = true;
  // Clearing the maximized flag leaves minimised as the only reason to ignore the 10x10 that
  // follows.
  window->maximized = false;
  window->user_resizes_to({10, 10});
  EXPECT_EQ(shell.tracker.snapshot().at("main").width, 1000u);

  // Without a frame, or when it cannot be resized, a maximized window's size is its own.
  window->minimized = false;
  window->maximized = true;
  window->decorated = false;
  window->user_resizes_to({1500, 900});
  EXPECT_EQ(shell.tracker.snapshot().at("main").width, 1500u);
  // With the frame back, being unable to resize is the only exception left that can let 1600
  // through.
  window->decorated = true;
  window->resizable = false;
  window->user_resizes_to({1600, 900});
  EXPECT_EQ(shell.tracker.snapshot().at("main").width, 1600u);
}

TEST(WindowStateTracking, FullUpdateKeepsTheLastNormalSizeWhileMaximized) {
  Shell shell({});
  auto window = shell.open();
  window->visible = true;
  window->user_moves_to({200, 100});
  window->user_resizes_to({1000, 700});
  window->user_maximizes();
  shell.tracker.close_requested(*window);
  auto state = shell.tracker.snapshot().at("main");
  EXPECT_TRUE(state.maximized);
  EXPECT_EQ((PhysicalSize{state.width, state.height}), (PhysicalSize{1000, 700}));
  // The maximize moved the window; the next start goes back to where it came from.
  EXPECT_EQ((PhysicalPosition{state.prev_x, state.prev_y}), (PhysicalPosition{200, 100}));

  window->maximized = false;
  window->fullscreen = true;
  // These fields change without an event, so only a full read can pick them up. The empty size is
  // not taken over and 1000x700 stays, while the new position is.
  window->size = {0, 0};
  window->position = PhysicalPosition{7, 8};
  state = shell.tracker.update_all().at("main");
  EXPECT_FALSE(state.maximized);
  EXPECT_TRUE(state.fullscreen);
  EXPECT_EQ((PhysicalSize{state.width, state.height}), (PhysicalSize{1000, 700}));
  EXPECT_EQ((PhysicalPosition{state.x, state.y}), (PhysicalPosition{7, 8}));
  EXPECT_TRUE(state.visible);  // not configured: left as it was
}

// The loaded entry for the child must survive unchanged: its window gets no restore, its events
// and close are ignored, and update_all still returns the entry as loaded.
TEST(WindowStateTracking, ChildWindowsAreNeverTrackedOrSaved) {
  Shell shell({{"child-1", kNormal}});
  auto child = shell.open("child-1");
  child->user_moves_to({1, 1});
  child->user_resizes_to({2, 2});
  shell.tracker.close_requested(*child);
  EXPECT_TRUE(child->journal.empty());
  EXPECT_EQ(shell.tracker.update_all(), (SavedStates{{"child-1", kNormal}}));
}

TEST(WindowStateTracking, AClosedWindowKeepsItsStateAndNoLongerReports) {
  Shell shell({});
  auto first = shell.open();
  first->user_resizes_to({900, 700});
  shell.tracker.close_requested(*first);
  shell.tracker.window_destroyed(*first);

  auto second = shell.open();
  // The second window is restored from what the tracker kept in memory. With a state equal to the
  // default the journal would be empty, so having a first entry already shows that the resize was
  // remembered.
  EXPECT_EQ(second->journal.front(), "decorations on");
  EXPECT_NE(std::find(second->journal.begin(), second->journal.end(), "size 900x700"),
            second->journal.end());

  // A late event of the old window never lands on the new one of the same label.
  first->user_resizes_to({10, 10});
  // The field is set as well as the event sent, so a close that read the old window would save 10
  // and be noticed.
  first->size = {10, 10};
  shell.tracker.close_requested(*first);
  EXPECT_EQ(shell.tracker.snapshot().at("main").width, 900u);

  shell.tracker.window_destroyed(*second);
  // The test still holds this window, so the tracker must have let go of it in window_destroyed,
  // not because the object died.
  second->size = {20, 20};
  EXPECT_EQ(shell.tracker.update_all().at("main").width, 900u);
}

}  // namespace
}  // namespace dovra::platform::window_state
