// The keys and mouse buttons of a browser window, pressed for real: reload, back and forward
// (never past the navigation policy), zoom that the main window keeps, find in page, print.

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/page_input.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

// Pairs each key press with the page report it should cause. The helpers note how many reports
// there are before they act, so a test follows the page from step to step without fixed pauses.
class PageKeysTest : public ShellTest {
 protected:
  // Starts the shell and waits for its one window with the app page in it.
  WindowId start() {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A missing window comes back as 0, which each test checks before it sends keys.
    EXPECT_TRUE(launch_shell().ok());
    EXPECT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
    auto window = wait_for_window_count(1);
    EXPECT_TRUE(window.has_value());
    return window.value_or(0);
  }

  void press(WindowId window, std::vector<std::string> keys) {
    // A failed ASSERT leaves only this helper, not the test, which goes on to its next check.
    auto pressed = press_keys(environment(), window, keys);
    ASSERT_TRUE(pressed.ok()) << pressed.error().message;
  }

  // Runs `action` and waits for the next report of the page.
  std::optional<test_service::PageReport> after(const std::function<void()>& action,
                                                std::string_view page) {
    // Counted before the action, so a quick report is not missed and an older one of the same page
    // is not taken for the answer.
    const std::size_t from = report_count();
    action();
    return service().record().wait_for_page_report(page, kPageTimeout, from);
  }

  // The app page's view of itself (width, selection, notification permission).
  nlohmann::json view() {
    // Goes through the service's action queue and not through the keyboard, so an answer also
    // shows that the page's script still runs, whatever window has the focus.
    auto report = after([&] { service().queue_action("view"); }, "view");
    return report ? report->body : nlohmann::json();
  }

  std::filesystem::path view_settings_file() const {
    return home().config() / "com.dovra.desktop" / "view-settings.json";
  }

  // The shell writes the file some time after the key press, hence the wait. The level is looked
  // for as text, such as "1.25", anywhere in the file.
  bool saved_zoom_becomes(std::string_view level) const {
    return wait_until(
        [&] { return harness::read_file(view_settings_file()).find(level) != std::string::npos; },
        kShortTimeout);
  }
};

TEST_F(PageKeysTest, ReloadBackAndForwardMoveThroughThePagesAsInABrowser) {
  const WindowId window = start();
  ASSERT_NE(window, 0u);

  // Builds a history of app, then child. Each step below relies on where the one before left the
  // window: back to app, forward to child, reloads that stay on child, then the same way back and
  // forth with the mouse.
  ASSERT_TRUE(after([&] { service().queue_action("to-child"); }, "child"));
  EXPECT_TRUE(after([&] { press(window, {"alt+Left"}); }, "app")) << "Alt+Left went nowhere";
  EXPECT_TRUE(after([&] { press(window, {"alt+Right"}); }, "child")) << "Alt+Right went nowhere";

  auto reloaded = after([&] { press(window, {"F5"}); }, "child");
  ASSERT_TRUE(reloaded) << "F5 did not reload";
  EXPECT_FALSE(reloaded->body.value("restored", false));
  EXPECT_TRUE(after([&] { press(window, {"ctrl+r"}); }, "child")) << "Ctrl+R did not reload";
  EXPECT_TRUE(after([&] { press(window, {"ctrl+shift+r"}); }, "child"))
      << "Ctrl+Shift+R did not reload";

  EXPECT_TRUE(after([&] { ASSERT_TRUE(press_mouse_button(environment(), window, 8).ok()); }, "app"))
      << "the mouse's back button went nowhere";
  EXPECT_TRUE(
      after([&] { ASSERT_TRUE(press_mouse_button(environment(), window, 9).ok()); }, "child"))
      << "the mouse's forward button went nowhere";
}

TEST_F(PageKeysTest, GoingBackToAnOutsideUrlInTheHistoryIsStillRefused) {
  const WindowId window = start();
  ASSERT_NE(window, 0u);

  // The app page puts /pricing (not an app page) in the history, then moves on.
  auto moved = after([&] { service().queue_action("push-pricing"); }, "child");
  ASSERT_TRUE(moved);
  // Both counts are taken once the child page has reported, so the requests and reports of the way
  // there are left out below.
  const std::size_t requests = request_count();
  const std::size_t reports = report_count();

  press(window, {"alt+Left"});
  ASSERT_TRUE(wait_until([&] { return !xdg_open().calls().empty(); }, kShortTimeout))
      << "going back to /pricing did not reach the opener";
  EXPECT_EQ(xdg_open().calls(), std::vector<std::string>{service().origin() + "/pricing"});

  // The window stays on the child page: nothing was loaded or shown again.
  const auto after_requests = service().record().requests();
  // Searched from the earlier count on: the app page was loaded at the start, so a search of the
  // whole record would find /app.
  EXPECT_FALSE(index_of(after_requests, "/pricing", requests).has_value());
  EXPECT_FALSE(index_of(after_requests, "/app", requests).has_value());
  const auto after_reports = service().record().reports();
  // A page brought back from memory would make no request, so the new reports are looked through
  // as well.
  for (std::size_t i = reports; i < after_reports.size(); ++i) {
    EXPECT_NE(after_reports[i].page(), "app") << after_reports[i].body.dump();
  }
}

TEST_F(PageKeysTest, AnEmptyPageHasAWayBackAndReloadBringsTheAppBack) {
  const WindowId window = start();
  ASSERT_NE(window, 0u);

  // about:blank has no script that could report its arrival, so the test waits for the "hidden"
  // report before it presses a key.
  ASSERT_TRUE(after([&] { service().queue_action("blank"); }, "hidden"));
  EXPECT_TRUE(after([&] { press(window, {"alt+Left"}); }, "app"))
      << "Alt+Left on about:blank went nowhere";

  ASSERT_TRUE(after([&] { service().queue_action("blank"); }, "hidden"));
  auto reloaded = after([&] { press(window, {"ctrl+r"}); }, "app");
  ASSERT_TRUE(reloaded) << "reload on about:blank did not bring the app back";
  // The address is checked too: reload must lead to the service's app page, not to about:blank
  // again.
  EXPECT_EQ(reloaded->body.value("href", ""), service().origin() + "/app");
}

TEST_F(PageKeysTest, TheMainWindowsZoomSurvivesARestart) {
  WindowId window = start();
  ASSERT_NE(window, 0u);
  // The width in CSS pixels is the measure of zoom here: the window keeps its size, so a higher
  // level leaves the page fewer of them. At 1.25, for example, 1024 pixels become 819.
  const int plain_width = view().value("width", 0);
  ASSERT_GT(plain_width, 0);

  // Two presses are two steps up, and the second one ends at 1.25. The wheel then goes to 1.5 and
  // back.
  press(window, {"ctrl+plus", "ctrl+equal"});
  ASSERT_TRUE(saved_zoom_becomes("1.25")) << harness::read_file(view_settings_file());
  const int zoomed_width = view().value("width", 0);
  EXPECT_LT(zoomed_width, plain_width);

  // The wheel with Control steps through the same levels.
  ASSERT_TRUE(turn_wheel_with_control(environment(), window, 4).ok());
  ASSERT_TRUE(saved_zoom_becomes("1.5")) << "Ctrl+wheel up did not zoom in";
  EXPECT_LT(view().value("width", 0), zoomed_width);
  ASSERT_TRUE(turn_wheel_with_control(environment(), window, 5).ok());
  ASSERT_TRUE(saved_zoom_becomes("1.25")) << "Ctrl+wheel down did not zoom out";
  EXPECT_EQ(view().value("width", 0), zoomed_width);

  // The saved file is known to hold 1.25 by now, so the restart tests reading the level and not
  // the timing of the write.
  stop_shell();
  // The restarted shell has a new window, so the old id must not be used any more.
  window = start();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(view().value("width", 0), zoomed_width) << "the zoom level was not kept";

  press(window, {"ctrl+0"});
  ASSERT_TRUE(saved_zoom_becomes("1.0"));
  EXPECT_EQ(view().value("width", 0), plain_width);
}

TEST_F(PageKeysTest, FindSelectsTheWordInThePage) {
  const WindowId window = start();
  ASSERT_NE(window, 0u);

  press(window, {"ctrl+f"});
  ASSERT_TRUE(type_text(environment(), window, "marmalade").ok());
  press(window, {"Return"});
  std::string selection;
  // The search takes its time, so each round asks the page for a fresh view. The last selection is
  // kept outside the lambda for the failure message.
  EXPECT_TRUE(wait_until(
      [&] {
        selection = view().value("selection", "");
        return selection == "marmalade";
      },
      kShortTimeout))
      << "selection: '" << selection << "'";
  press(window, {"Escape"});
}

TEST_F(PageKeysTest, ControlPOpensTheSystemPrintDialogAndTheWindowCarriesOn) {
  const WindowId window = start();
  ASSERT_NE(window, 0u);

  press(window, {"ctrl+p"});
  std::vector<WindowId> windows;
  // The dialog counts as a second window of the shell.
  ASSERT_TRUE(wait_until(
      [&] {
        windows = shell_windows();
        return windows.size() == 2;
      },
      kShortTimeout))
      << "no print dialog";
  // The order of the list is not relied on: the dialog is whichever window is not the main one.
  const WindowId dialog = windows[0] == window ? windows[1] : windows[0];
  // The page goes on while the dialog is open.
  EXPECT_GT(view().value("width", 0), 0);

  ASSERT_TRUE(press_keys(environment(), dialog, {"Escape"}).ok());
  // The dialog must be gone before F5 is pressed; the report that follows shows that the window
  // takes keys again.
  ASSERT_TRUE(wait_until([&] { return shell_windows().size() == 1; }, kShortTimeout))
      << "Escape did not close the print dialog";
  EXPECT_TRUE(after([&] { press(window, {"F5"}); }, "app")) << "the window no longer reloads";
}

}  // namespace
}  // namespace dovra::e2e
