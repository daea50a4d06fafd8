/*
 * Drives the window state tracker directly on the headless backend, without the service or a file.
 * Shell owns the tracker and the application and has each new window followed from the build hook,
 * so saved states are applied before the window is shown. The backend's user_ calls then cause
 * events that the tracker records, and the tests compare its states with the backend's view of the
 * window. snapshot() gives what is recorded so far, while update_all() also reads the open
 * windows. The restore tests look at the order of operations, the tracking tests at which changes
 * count.
 */
#include "platform/services/window_state/window_state_tracker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/builtin_config.hpp"
#include "platform/headless/headless_backend.hpp"

namespace dovra::platform::window_state {
namespace {

using headless::HeadlessBackend;

// All six geometry values differ, so a swap of current and previous place or of width and height
// fails a comparison. Tests that need another state change a copy.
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

PhysicalPosition place_of(const SavedWindowState& state) { return {state.x, state.y}; }
PhysicalPosition previous_place_of(const SavedWindowState& state) {
  return {state.prev_x, state.prev_y};
}
PhysicalSize size_of(const SavedWindowState& state) { return {state.width, state.height}; }

// The tracker on the headless platform, following every window from the moment it is built
// and before it is shown, as the window-state service has it do.
class Shell {
 public:
  explicit Shell(SavedStates loaded, WindowStateSettings settings = main_window_settings(),
                 const std::function<void(HeadlessBackend&)>& prepare = {})
      : tracker(std::move(settings), std::move(loaded)) {
    // The builder takes ownership of the backend, so a plain pointer is kept for the tests.
    // prepare runs before the build, so monitors, scale factor and positioning are settled before
    // the first window exists.
    auto owned = std::make_unique<HeadlessBackend>();
    backend = owned.get();
    if (prepare) prepare(*backend);
    auto built = ApplicationBuilder(std::move(owned))
                     .build(std::make_shared<const config::BuiltinConfig>(
                         config::BuiltinConfig::create().value()));
    // EXPECT instead of ASSERT: a fatal assertion cannot be used in a constructor.
    EXPECT_TRUE(built.ok() && built->application);
    application.emplace(std::move(*built->application));
    const AppHandle app = application->handle();
    // The hook holds this, so a Shell must stay where it was constructed and not be copied or
    // moved. The application's windows call into tracker from here on.
    EXPECT_TRUE(app.on_window_built([this, app](Window& window) { tracker.follow(app, window); }));
  }

  Window open(const std::string& label = "main", bool visible = true) {
    auto window = application->handle().build_window(
        WindowDescription{.label = label, .url = BuiltinPage{"index.html"}, .visible = visible});
    EXPECT_TRUE(window.ok());
    return *window;
  }

  // The window operations since `label` was last built.
  std::vector<std::string> operations_after_build(const std::string& label) const {
    // Searches from the back because one Shell may build the same label twice. base() of the
    // reverse iterator points just past the build entry, which is where the wanted operations
    // begin; a label never built gives an empty list.
    auto all = backend->operations();
    auto build = std::find(all.rbegin(), all.rend(), "build " + label);
    return {build == all.rend() ? all.end() : build.base(), all.end()};
  }

  headless::HeadlessWindowState window(const std::string& label = "main") const {
    return backend->window_state(label).value();
  }
  // Recorded values only: right after a first open this is still kDefaultSavedState, not the
  // window's real size. at() throws for a label without an entry.
  SavedWindowState saved(const std::string& label = "main") const {
    return tracker.snapshot().at(label);
  }

  // Declared first: the windows' listeners point at it until the application ends.
  WindowStateTracker tracker;
  HeadlessBackend* backend = nullptr;
  std::optional<Application> application;
};

TEST(WindowStateRestore, AppliesTheSavedStateInOrderBeforeShowingAndIgnoresItsOwnEvents) {
  // Placing and sizing the window raises events. If they counted as the user's, the move would
  // push another place into prev_x and prev_y and the saved 90, 40 would be lost.
  Shell shell({{"main", kNormal}});
  shell.open();
  EXPECT_EQ(shell.operations_after_build("main"),
            (std::vector<std::string>{"set_decorations main", "set_outer_position main",
                                      "set_inner_size main", "set_fullscreen main", "show main"}));
  EXPECT_FALSE(shell.window().decorated);
  EXPECT_EQ(shell.window().outer_position, place_of(kNormal));
  EXPECT_EQ(shell.window().inner_size, size_of(kNormal));
  // The moves and resizes the restore caused did not overwrite what was saved.
  EXPECT_EQ(shell.saved(), kNormal);
}

TEST(WindowStateRestore, MaximizedWindowIsPlacedAtItsPreviousPositionThenMaximized) {
  // For a maximized state the restore uses prev_x and prev_y, here 90, 40, instead of 100, 50;
  // un-maximizing then returns the window to that place.
  SavedWindowState saved = kNormal;
  saved.maximized = true;
  saved.decorated = true;
  Shell shell({{"main", saved}});
  shell.open();
  EXPECT_EQ(shell.operations_after_build("main"),
            (std::vector<std::string>{"set_decorations main", "set_outer_position main",
                                      "set_inner_size main", "set_maximized main",
                                      "set_fullscreen main", "show main"}));
  EXPECT_TRUE(shell.window().maximized);
  EXPECT_EQ(shell.saved(), saved);
  // Back from maximized, the window is where and as large as it was before.
  shell.backend->user_maximize("main", false);
  EXPECT_EQ(shell.window().outer_position, previous_place_of(saved));
  EXPECT_EQ(shell.window().inner_size, size_of(saved));
}

TEST(WindowStateRestore, VisibilityIsRestoredOnlyWhenConfigured) {
  const auto every_label = [](std::string_view) { return true; };
  Shell all({{"main", kNormal}}, {.flags = StateFlags(63), .tracks_label = every_label});
  // Opened hidden, so a show in the list can come only from the restore. Focus has to follow it.
  all.open("main", false);
  const auto operations = all.operations_after_build("main");
  // Guards the index below, since size() - 2 would wrap for a shorter list.
  ASSERT_GE(operations.size(), 2u);
  EXPECT_EQ(operations[operations.size() - 2], "show main");
  EXPECT_EQ(operations.back(), "focus main");
  EXPECT_TRUE(all.window().visible);

  // Flag value 1 brings back the size alone; the window stays hidden although the saved state says
  // visible.
  Shell only_size({{"main", kNormal}}, {.flags = StateFlags(1), .tracks_label = every_label});
  only_size.open("main", false);
  EXPECT_EQ(only_size.operations_after_build("main"),
            std::vector<std::string>{"set_inner_size main"});
  EXPECT_FALSE(only_size.window().visible);
}

TEST(WindowStateRestore, APositionIsRestoredOnlyWhenTheRectangleTouchesAMonitor) {
  SavedWindowState saved = kNormal;
  // The rectangle runs from 5000 to 5800 across. The first monitor ends at 1920 and misses it; the
  // second covers 4800 to 6720 and holds its corners.
  saved.x = 5000;
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    bool placed;
  };
  for (const Case& c :
       {Case{"on no monitor", {{0, 0, 1920, 1080}}, false},
        Case{"on the second monitor", {{0, 0, 1920, 1080}, {4800, 0, 1920, 1080}}, true}}) {
    SCOPED_TRACE(c.name);
    Shell shell({{"main", saved}}, main_window_settings(),
                [&](HeadlessBackend& backend) { backend.set_monitors(c.monitors); });
    shell.open();
    const auto operations = shell.operations_after_build("main");
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "set_outer_position main"),
              c.placed ? 1 : 0);
    // The size comes back either way.
    EXPECT_EQ(shell.window().inner_size, size_of(saved));
  }
}

TEST(WindowStateRestore, WhereWindowsCannotBePlacedTheSizeComesBackAndNotThePosition) {
  // Wayland: no position can be read or set; size and modes still come back.
  SavedWindowState saved = kNormal;
  saved.maximized = true;
  Shell shell({{"main", saved}}, main_window_settings(),
              [](HeadlessBackend& backend) { backend.set_can_position_windows(false); });
  shell.open();
  EXPECT_EQ(shell.operations_after_build("main"),
            (std::vector<std::string>{"set_decorations main", "set_inner_size main",
                                      "set_maximized main", "set_fullscreen main", "show main"}));
  shell.backend->user_maximize("main", false);
  // After un-maximizing, the resize counts as the user's and replaces the saved 800 by 600.
  shell.backend->user_resize("main", {700, 500});
  shell.backend->user_move("main", {500, 500});
  shell.backend->user_close("main");
  const auto state = shell.saved();
  EXPECT_EQ(size_of(state), (PhysicalSize{700, 500}));
  EXPECT_FALSE(state.maximized);
  // The last known position is kept rather than replaced by one the platform made up.
  EXPECT_EQ(place_of(state), place_of(saved));
}

TEST(WindowStateRestore, NoOrDefaultStateRestoresNothingAndStartsFromTheDefault) {
  // An entry equal to kDefaultSavedState counts as nothing saved, so both rounds have to behave
  // alike.
  for (const SavedStates& loaded : {SavedStates{}, SavedStates{{"main", kDefaultSavedState}}}) {
    Shell shell(loaded);
    shell.open();
    EXPECT_EQ(shell.operations_after_build("main"), std::vector<std::string>{"show main"});
    EXPECT_EQ(shell.tracker.snapshot(), (SavedStates{{"main", kDefaultSavedState}}));
    shell.backend->user_move("main", {30, 20});
    EXPECT_EQ(shell.saved().x, 30);
  }
}

TEST(WindowStateRestore, AtScaleTwoSizesStayInPhysicalPixels) {
  Shell shell({}, main_window_settings(),
              [](HeadlessBackend& backend) { backend.set_scale_factor(2); });
  shell.open();
  // The default window is 800 by 600 logical units.
  EXPECT_EQ(size_of(shell.tracker.update_all().at("main")), (PhysicalSize{1600, 1200}));
  // This size is physical too. Reopening must give 900 by 700; a size taken as logical would come
  // back as 1800 by 1400.
  shell.backend->user_resize("main", {900, 700});
  shell.backend->user_close("main");

  shell.open();
  EXPECT_EQ(shell.window().inner_size, (PhysicalSize{900, 700}));
}

TEST(WindowStateTracking, MovesKeepThePreviousPositionUnlessMinimised) {
  Shell shell({{"main", kNormal}});
  shell.open();
  shell.backend->user_move("main", {300, 200});
  EXPECT_EQ(place_of(shell.saved()), (PhysicalPosition{300, 200}));
  EXPECT_EQ(previous_place_of(shell.saved()), place_of(kNormal));

  shell.backend->user_minimize("main");
  // If this counted, x and y would be -32000 and 300, 200 would slide into the previous position,
  // losing 100, 50.
  shell.backend->user_move("main", {-32000, -32000});
  EXPECT_EQ(place_of(shell.saved()), (PhysicalPosition{300, 200}));
  EXPECT_EQ(previous_place_of(shell.saved()), place_of(kNormal));
}

TEST(WindowStateTracking, ResizesCountOnlyForANormalWindow) {
  Shell shell({});
  Window window = shell.open();
  shell.backend->user_resize("main", {1000, 700});
  EXPECT_EQ(shell.saved().width, 1000u);

  // Maximizing makes the window as large as the screen; the size stays the user's.
  shell.backend->user_maximize("main", true);
  // Confirms that the window really grew, otherwise the unchanged saved width would prove nothing.
  EXPECT_EQ(shell.window().inner_size.width, headless::kHeadlessScreen.width);
  EXPECT_EQ(shell.saved().width, 1000u);
  shell.backend->user_maximize("main", false);
  shell.backend->user_minimize("main");
  shell.backend->user_resize("main", {10, 10});
  EXPECT_EQ(shell.saved().width, 1000u);
  // Resizes do not count while minimized, so the frameless part below needs the window back first.
  ASSERT_TRUE(window.unminimize());

  // Without a frame, a maximized window's size is its own.
  ASSERT_TRUE(window.set_decorations(false));
  shell.backend->user_maximize("main", true);
  EXPECT_EQ(shell.saved().width, headless::kHeadlessScreen.width);
}

TEST(WindowStateTracking, FullUpdateKeepsTheLastNormalGeometryWhileMaximizedOrMinimised) {
  Shell shell({});
  Window window = shell.open();
  // The window stays open when asked to close, so that it can be read again later.
  ASSERT_TRUE(window.on_window_event([](WindowEvent& event) {
    if (event.kind() == WindowEvent::Kind::close_requested) event.prevent_close();
  }));
  shell.backend->user_move("main", {200, 100});
  shell.backend->user_resize("main", {1000, 700});
  shell.backend->user_maximize("main", true);
  // The request is refused, yet the recorded state afterwards has the maximized flag along with
  // the size from before it.
  shell.backend->user_close("main");
  auto state = shell.saved();
  EXPECT_TRUE(state.maximized);
  EXPECT_EQ(size_of(state), (PhysicalSize{1000, 700}));
  // The maximize moved the window; the next start goes back to where it came from.
  EXPECT_EQ(previous_place_of(state), (PhysicalPosition{200, 100}));

  shell.backend->user_maximize("main", false);
  shell.backend->user_minimize("main");
  // Reading a minimized window must clear the maximized flag without taking over a size or place
  // from it.
  state = shell.tracker.update_all().at("main");
  EXPECT_FALSE(state.maximized);
  EXPECT_EQ(size_of(state), (PhysicalSize{1000, 700}));
  EXPECT_EQ(place_of(state), (PhysicalPosition{200, 100}));
  EXPECT_TRUE(state.visible);  // not configured: left as it was

  ASSERT_TRUE(window.unminimize());
  ASSERT_TRUE(window.set_fullscreen(true));
  EXPECT_TRUE(shell.tracker.update_all().at("main").fullscreen);
}

TEST(WindowStateTracking, ChildWindowsAreNeverTrackedOrSaved) {
  Shell shell({{"child-1", kNormal}});
  shell.open("child-1");
  EXPECT_EQ(shell.operations_after_build("child-1"), std::vector<std::string>{"show child-1"});
  // None of these changes may reach the entry loaded for child-1, which stays equal to kNormal and
  // is still handed back for saving.
  shell.backend->user_move("child-1", {1, 1});
  shell.backend->user_resize("child-1", {2, 2});
  shell.backend->user_close("child-1");
  EXPECT_EQ(shell.tracker.update_all(), (SavedStates{{"child-1", kNormal}}));
}

TEST(WindowStateTracking, AClosedWindowKeepsItsStateForTheNextWindowOfItsLabel) {
  Shell shell({});
  shell.open();
  shell.backend->user_move("main", {40, 30});
  shell.backend->user_resize("main", {900, 700});
  shell.backend->user_close("main");
  ASSERT_TRUE(shell.window().destroyed);
  // The window is already destroyed, so update_all() has nothing to read for it and has to leave
  // the entry from the close alone.
  auto state = shell.tracker.update_all().at("main");
  EXPECT_EQ(place_of(state), (PhysicalPosition{40, 30}));
  EXPECT_EQ(size_of(state), (PhysicalSize{900, 700}));

  shell.open();
  EXPECT_EQ(shell.window().outer_position, (PhysicalPosition{40, 30}));
  EXPECT_EQ(shell.window().inner_size, (PhysicalSize{900, 700}));
  // The second window under the label must be followed in its turn, or update_all() would still
  // give 900 by 700.
  shell.backend->user_resize("main", {1000, 750});
  EXPECT_EQ(size_of(shell.tracker.update_all().at("main")), (PhysicalSize{1000, 750}));
}

}  // namespace
}  // namespace dovra::platform::window_state
