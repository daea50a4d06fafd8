// The window's menu and keys, pressed for real under a window manager: F10 opens the menu and
// its entries act; Ctrl+?, F1 and Ctrl+, open their windows; F11 fills the screen and back;
// Quit from the menu ends the shell without asking.

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/page_input.hpp"
#include "tests/harness/run_command.hpp"

namespace dovra::e2e {
namespace {

// Runs each test under openbox, sends keys with press and finds the resulting windows by title.
// Windows come and go while they are being asked about, so the helpers treat a failed query as
// "not yet" and poll.
class MenuTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be checked
    // before going on to a display that may not be there.
    if (HasFatalFailure()) return;
    auto started = start_window_manager();
    if (!started) GTEST_SKIP() << "openbox cannot start: " << started.error().message;
  }

  // The ASSERT ends this helper and marks the test failed, but the calling test goes on to its
  // next line.
  void press(WindowId window, std::vector<std::string> keys) {
    auto pressed = press_keys(environment(), window, keys);
    ASSERT_TRUE(pressed.ok()) << pressed.error().message;
  }

  // Empty when xdotool fails, for example because the window closed after it was listed; such a
  // window then matches no title and the next poll asks again.
  std::string name_of(WindowId window) const {
    auto named =
        harness::run_command({"xdotool", "getwindowname", std::to_string(window)}, environment());
    if (!named || named->exit_status != 0) return "";
    std::string name = named->output;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
  }

  // The shell's window with that title, once it is on screen.
  std::optional<WindowId> wait_for_window_named(const std::string& name) {
    std::optional<WindowId> found;
    // The result is not needed: when the time runs out, found is still empty and the caller sees
    // that.
    wait_until(
        [&] {
          for (WindowId window : shell_windows()) {
            if (name_of(window) == name) found = window;
          }
          return found.has_value();
        },
        kShortTimeout);
    return found;
  }

  bool wait_for_window_gone(WindowId window) {
    return wait_until(
        [&] {
          const auto windows = shell_windows();
          return std::find(windows.begin(), windows.end(), window) == windows.end();
        },
        kShortTimeout);
  }

  // A window whose geometry can't be read counts as not filling the screen.
  bool fills_screen(WindowId window) const {
    const auto geometry = desktop().geometry(window);
    return geometry && geometry->x == 0 && geometry->y == 0 &&
           geometry->width == screen_size_.width && geometry->height == screen_size_.height;
  }
};

TEST_F(MenuTest, F10OpensTheMenuWhoseFirstEntryIsAbout) {
  const auto started = start_on_app_page();
  ASSERT_TRUE(started);
  const WindowId window = *started;
  press(window, {"F10"});
  // Return takes the entry that has the focus when the menu opens, so this also checks that About
  // comes first.
  press(window, {"Return"});
  const auto about = wait_for_window_named("About Dovra");
  ASSERT_TRUE(about) << "no About window";
  press(*about, {"Escape"});
  EXPECT_TRUE(wait_for_window_gone(*about));
  // The menu closed with its choice: F10 opens it again.
  press(window, {"F10"});
  press(window, {"Return"});
  EXPECT_TRUE(wait_for_window_named("About Dovra"));
}

TEST_F(MenuTest, KeysOpenTheShortcutsAndThePermissionsWindows) {
  const auto started = start_on_app_page();
  ASSERT_TRUE(started);
  const WindowId window = *started;
  // Each round closes its window again; otherwise the one opened by Ctrl+? could be taken for the
  // result of F1.
  for (const std::string key : {"ctrl+question", "F1"}) {
    SCOPED_TRACE(key);
    press(window, {key});
    const auto shortcuts = wait_for_window_named("Keyboard Shortcuts");
    ASSERT_TRUE(shortcuts);
    press(*shortcuts, {"Escape"});
    EXPECT_TRUE(wait_for_window_gone(*shortcuts));
  }
  press(window, {"ctrl+comma"});
  const auto permissions = wait_for_window_named("Permissions");
  ASSERT_TRUE(permissions);
  press(*permissions, {"Escape"});
  EXPECT_TRUE(wait_for_window_gone(*permissions));
}

TEST_F(MenuTest, F11FillsTheScreenAndGivesItBack) {
  const auto started = start_on_app_page();
  ASSERT_TRUE(started);
  const WindowId window = *started;
  const auto before = desktop().geometry(window);
  ASSERT_TRUE(before);
  // If the window filled the screen from the start, the first wait below would pass without F11
  // doing anything.
  ASSERT_FALSE(fills_screen(window));

  press(window, {"F11"});
  EXPECT_TRUE(wait_until([&] { return fills_screen(window); }, kShortTimeout))
      << "F11 did not fill the screen";
  press(window, {"F11"});
  EXPECT_TRUE(wait_until(
      [&] {
        // Only the size is compared with the one before, not the position. A failed reading counts
        // as not restored yet.
        const auto now = desktop().geometry(window);
        return now && now->width == before->width && now->height == before->height;
      },
      kShortTimeout))
      << "F11 did not give the screen back";
}

TEST_F(MenuTest, QuitFromTheMenuEndsTheShellWithoutAsking) {
  const auto started = start_on_app_page();
  ASSERT_TRUE(started);
  const WindowId window = *started;
  // Up from the first entry reaches Quit without counting the entries between, so adding one in
  // the middle does not break the test.
  press(window, {"F10", "Up", "Return"});
  // A question before quitting would keep the shell running, and the wait would then end without a
  // code. A crash is told apart by the check for 0.
  const auto code = wait_for_shell_exit(std::chrono::seconds(20));
  ASSERT_TRUE(code) << "the shell did not end";
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace dovra::e2e
