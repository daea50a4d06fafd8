// The remembered main window, with the real shell under Xvfb and a window manager that
// frames, places and maximizes windows as a desktop does: what only a real window manager
// and a real process show. The logic itself is tested on the headless platform.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/run_command.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

namespace fs = std::filesystem;
using harness::read_file;
using Json = nlohmann::ordered_json;

// The file as the service must write it, from the values it holds.
std::string pretty_state_file(const Json& main) {
  auto member = [&](const char* name, bool last = false) {
    return "    \"" + std::string(name) + "\": " + main.at(name).dump() + (last ? "\n" : ",\n");
  };
  return "{\n  \"main\": {\n" + member("width") + member("height") + member("x") + member("y") +
         member("prev_x") + member("prev_y") + member("maximized") + member("visible") +
         member("decorated") + member("fullscreen", true) + "  }\n}";
}

struct Saved {
  int width = 0, height = 0, x = 0, y = 0, prev_x = 0, prev_y = 0;
  bool maximized = false;
};

std::string state_text(const Saved& s) {
  Json main;
  main["width"] = s.width;
  main["height"] = s.height;
  main["x"] = s.x;
  main["y"] = s.y;
  main["prev_x"] = s.prev_x;
  main["prev_y"] = s.prev_y;
  main["maximized"] = s.maximized;
  main["visible"] = true;
  main["decorated"] = true;
  main["fullscreen"] = false;
  return pretty_state_file(main);
}

class WindowStateTest : public ShellTest {
 protected:
  // Large enough for the built-in size at scale 2.
  WindowStateTest() { screen_size_ = {3200, 2000}; }

  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    auto started = start_window_manager();
    if (!started) GTEST_SKIP() << "openbox cannot start: " << started.error().message;
  }

  fs::path state_file() const {
    return home().config() / "com.dovra.desktop" / ".window-state.json";
  }

  void write_state(const Saved& saved) {
    fs::create_directories(state_file().parent_path());
    std::ofstream(state_file(), std::ios::binary) << state_text(saved);
  }

  // The saved main window; fails the test when the file is missing or not as written.
  Saved read_state() {
    const std::string text = read_file(state_file());
    const Json file = Json::parse(text, nullptr, false);
    Saved saved;
    EXPECT_TRUE(file.is_object() && file.contains("main")) << text;
    if (!file.is_object() || !file.contains("main")) return saved;
    const Json& main = file.at("main");
    EXPECT_EQ(text, pretty_state_file(main));
    saved = Saved{main.at("width"),  main.at("height"), main.at("x"),        main.at("y"),
                  main.at("prev_x"), main.at("prev_y"), main.at("maximized")};
    return saved;
  }

  // Starts the shell and waits until the window manager has framed its main window.
  std::optional<WindowId> launch_main_window() {
    if (auto launched = launch_shell(); !launched) {
      ADD_FAILURE() << launched.error().message;
      return std::nullopt;
    }
    auto window = wait_for_window_count(1);
    if (!window) return std::nullopt;
    if (!wait_until([&] { return desktop().is_managed(*window); }, kShortTimeout)) {
      return std::nullopt;
    }
    return window;
  }

  // Waits until the window's geometry satisfies the condition; returns the last one seen.
  template <class Condition>
  Geometry wait_for_geometry(WindowId window, Condition condition) {
    Geometry last;
    wait_until(
        [&] {
          auto geometry = desktop().geometry(window);
          if (!geometry) return false;
          last = *geometry;
          return condition(last);
        },
        kShortTimeout);
    return last;
  }

  Geometry place(WindowId window, int x, int y, int width, int height) {
    harness::run_command({"xdotool", "windowsize", std::to_string(window), std::to_string(width),
                          std::to_string(height), "windowmove", std::to_string(window),
                          std::to_string(x), std::to_string(y)},
                         environment())
        .value();
    return wait_for_geometry(window, [&](const Geometry& g) {
      return g.width == width && g.height == height && g.x >= x && g.y >= y;
    });
  }
};

TEST_F(WindowStateTest, GeometrySurvivesQuitAndRelaunch) {
  auto window = launch_main_window();
  ASSERT_TRUE(window);
  const Geometry placed = place(*window, 230, 170, 900, 600);
  ASSERT_EQ(placed.width, 900);
  ASSERT_TRUE(quit_shell());
  const std::string first = read_file(state_file());
  const Saved saved = read_state();
  EXPECT_EQ(saved.width, 900);
  EXPECT_EQ(saved.height, 600);

  window = launch_main_window();
  ASSERT_TRUE(window);
  const Geometry again = desktop().geometry(*window).value();
  EXPECT_EQ(again.width, 900);
  EXPECT_EQ(again.height, 600);
  EXPECT_EQ(again.x, placed.x);
  EXPECT_EQ(again.y, placed.y);
  ASSERT_TRUE(quit_shell());
  EXPECT_EQ(read_file(state_file()), first);
}

TEST_F(WindowStateTest, MaximizedAtQuitComesBackMaximizedOverItsNormalPlaceAndSize) {
  write_state({.width = 860, .height = 580, .x = 300, .y = 200, .prev_x = 280, .prev_y = 180});
  auto window = launch_main_window();
  ASSERT_TRUE(window);
  ASSERT_EQ(desktop().geometry(*window).value().width, 860);
  // Maximized by the user once the page is up, as a person would.
  ASSERT_TRUE(wait_for_app_page());
  ASSERT_TRUE(desktop().set_maximized(*window, true));
  ASSERT_TRUE(wait_until([&] { return desktop().is_maximized(*window); }, kShortTimeout));
  wait_for_geometry(*window, [](const Geometry& g) { return g.width > 860; });
  ASSERT_TRUE(quit_shell());
  Saved saved = read_state();
  EXPECT_TRUE(saved.maximized);
  // The size of the normal window, not the screen's.
  EXPECT_EQ(saved.width, 860);
  EXPECT_EQ(saved.height, 580);
  // Where it was before it was maximized.
  EXPECT_EQ(saved.prev_x, 300);
  EXPECT_EQ(saved.prev_y, 200);
  const Saved first = saved;

  // A maximized start keeps the normal size and place for the next time.
  window = launch_main_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] { return desktop().is_maximized(*window); }, kShortTimeout));
  ASSERT_TRUE(quit_shell());
  saved = read_state();
  EXPECT_TRUE(saved.maximized);
  EXPECT_EQ(saved.width, first.width);
  EXPECT_EQ(saved.height, first.height);
  EXPECT_EQ(saved.prev_x, first.prev_x);
  EXPECT_EQ(saved.prev_y, first.prev_y);
}

TEST_F(WindowStateTest, KillingTheShellNeverLeavesABrokenFile) {
  write_state({.width = 900, .height = 600, .x = 100, .y = 100, .prev_x = 100, .prev_y = 100});
  for (int width : {920, 940, 960}) {
    auto window = launch_main_window();
    ASSERT_TRUE(window);
    place(*window, 100, 100, width, 600);
    // The quit starts the save; the kill lands somewhere in it, or before, or after.
    ::kill(shell_pid(), SIGTERM);
    ::kill(shell_pid(), SIGKILL);
    stop_shell();
    const Saved saved = read_state();  // parses, in the exact format
    EXPECT_EQ(saved.height, 600);
  }
  auto window = launch_main_window();
  ASSERT_TRUE(window);
  ::kill(shell_pid(), SIGKILL);
  stop_shell();
  read_state();
}

}  // namespace
}  // namespace dovra::e2e
