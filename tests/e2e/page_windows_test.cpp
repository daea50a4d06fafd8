// Where a page's links and dialogs go, with real clicks and key presses: links opened with
// Control or the middle button, child windows at the main window's zoom, and the page's own
// dialogs, titled with the product's name.

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/page_input.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

class PageWindowsTest : public ShellTest {
 protected:
  // Starts the shell and waits for its one window with the app page in it.
  std::optional<test_service::PageReport> start() {
    EXPECT_TRUE(launch_shell().ok());
    auto app = wait_for_app_page();
    EXPECT_TRUE(app.has_value()) << "the app page never reported";
    auto window = wait_for_window_count(1);
    EXPECT_TRUE(window.has_value());
    main_window_ = window.value_or(0);
    return app;
  }

  // A click on the app page's control with the mouse button, Control held or not. The page
  // reports its controls in CSS pixels, which the zoom scales.
  void click(const test_service::PageReport& app, std::string_view control, int button,
             bool control_key, double zoom = 1.0) {
    auto centre = control_centre(app, control);
    ASSERT_TRUE(centre.has_value()) << control;
    const auto origin = page_origin(main_window_, app, zoom);
    ASSERT_TRUE(origin.ok()) << origin.error().message;
    centre->x = origin->x + static_cast<int>(centre->x * zoom);
    centre->y = origin->y + static_cast<int>(centre->y * zoom);
    const std::string id = std::to_string(main_window_);
    std::vector<std::string> argv{"xdotool",
                                  "windowraise",
                                  id,
                                  "mousemove",
                                  "--window",
                                  id,
                                  "--sync",
                                  std::to_string(centre->x + 8),
                                  std::to_string(centre->y + 8),
                                  "sleep",
                                  "0.1",
                                  "mousemove",
                                  "--window",
                                  id,
                                  "--sync",
                                  std::to_string(centre->x),
                                  std::to_string(centre->y)};
    if (control_key) argv.insert(argv.end(), {"keydown", "ctrl"});
    argv.insert(argv.end(), {"click", std::to_string(button)});
    if (control_key) argv.insert(argv.end(), {"keyup", "ctrl"});
    auto clicked = harness::run_command(argv, environment());
    ASSERT_TRUE(clicked.ok() && clicked->exit_status == 0) << "xdotool could not click";
  }

  // The next child page to report, from report index `from` on.
  std::optional<test_service::PageReport> child_after(std::size_t from) {
    return service().record().wait_for_page_report("child", kPageTimeout, from);
  }

  std::string title_of(WindowId window) {
    auto named =
        harness::run_command({"xdotool", "getwindowname", std::to_string(window)}, environment());
    if (!named.ok() || named->exit_status != 0) return "<no title>";
    std::string title = named->output;
    while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) title.pop_back();
    return title;
  }

  // The shell's one window besides the main window, once there is one.
  std::optional<WindowId> other_window() {
    std::optional<WindowId> found;
    wait_until(
        [&] {
          for (WindowId window : shell_windows()) {
            if (window != main_window_) found = window;
          }
          return found.has_value();
        },
        kShortTimeout);
    return found;
  }

  WindowId main_window_ = 0;
};

TEST_F(PageWindowsTest, ControlAndMiddleClickOpenAppLinksInAChildWindowAndOthersInTheBrowser) {
  const auto app = start();
  ASSERT_TRUE(app.has_value());

  struct Case {
    std::string_view name;
    int button;
    bool control_key;
  };
  std::size_t windows = 1;
  for (const Case& how : {Case{"Ctrl+click", 1, true}, Case{"middle-click", 2, false}}) {
    SCOPED_TRACE(how.name);
    const std::size_t from = report_count();
    click(*app, "child-link", how.button, how.control_key);
    const auto child = child_after(from);
    ASSERT_TRUE(child.has_value()) << "no child window";
    EXPECT_EQ(child->body.at("href"), service().origin() + "/app/child");
    EXPECT_EQ(child->body.at("hasOpener"), false);
    EXPECT_EQ(child->body.at("width"), 1024);
    EXPECT_TRUE(wait_for_window_count(++windows).has_value()) << shell_windows().size();

    // A page outside the app goes to the browser, and no window opens.
    const std::size_t opened = xdg_open().calls().size();
    click(*app, "pricing-new-window", how.button, how.control_key);
    ASSERT_TRUE(wait_until([&] { return xdg_open().calls().size() > opened; }, kShortTimeout))
        << "the browser was not asked";
    EXPECT_EQ(xdg_open().calls().back(), service().origin() + "/pricing");
  }
  // The main window stayed on its page all along.
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
  EXPECT_EQ(shell_windows().size(), 3u);
  EXPECT_FALSE(index_of(service().record().requests(), "/pricing").has_value());
}

TEST_F(PageWindowsTest, AChildWindowStartsAtTheMainWindowsZoom) {
  ASSERT_TRUE(start().has_value());
  ASSERT_TRUE(press_keys(environment(), main_window_, {"ctrl+plus", "ctrl+equal"}).ok());
  const auto settings = home().config() / "com.dovra.desktop" / "view-settings.json";
  ASSERT_TRUE(
      wait_until([&] { return harness::read_file(settings).find("1.25") != std::string::npos; },
                 kShortTimeout));
  // The zoomed page lays itself out anew; reloaded, it reports where its controls are now.
  const std::size_t reloaded_from = report_count();
  ASSERT_TRUE(press_keys(environment(), main_window_, {"F5"}).ok());
  const auto app = wait_for_app_page(reloaded_from);
  ASSERT_TRUE(app.has_value());

  // 1024 pixels wide at 125 %: 819 CSS pixels, whichever way the window is opened.
  std::size_t from = report_count();
  click(*app, "open-child", 1, false, 1.25);
  auto child = child_after(from);
  ASSERT_TRUE(child.has_value()) << "window.open opened no child";
  EXPECT_EQ(child->body.at("width"), 819);

  from = report_count();
  click(*app, "child-link", 1, true, 1.25);
  child = child_after(from);
  ASSERT_TRUE(child.has_value()) << "Ctrl+click opened no child";
  EXPECT_EQ(child->body.at("width"), 819);
}

TEST_F(PageWindowsTest, ThePagesDialogsAreTitledWithTheProductsNameAndAnswerAsPressed) {
  ASSERT_TRUE(start().has_value());

  struct Case {
    std::string_view action;
    std::vector<std::string> keys;
    nlohmann::json answer;
  };
  const std::vector<Case> cases{
      {"alert", {"Return"}, "undefined"},
      {"confirm", {"Return"}, true},
      {"confirm", {"Escape"}, false},
      {"prompt", {"ctrl+a", "G", "r", "a", "c", "e", "Return"}, "Grace"},
      {"prompt", {"Return"}, "Ada"},
      {"prompt", {"Escape"}, nullptr},
  };
  for (const Case& dialog : cases) {
    SCOPED_TRACE(std::string(dialog.action) + " " + dialog.keys.back());
    const std::size_t from = report_count();
    service().queue_action(std::string(dialog.action));
    const auto shown = other_window();
    ASSERT_TRUE(shown.has_value()) << "no dialog";
    EXPECT_EQ(title_of(*shown), "Dovra");
    ASSERT_TRUE(press_keys(environment(), *shown, dialog.keys).ok());
    const auto report = service().record().wait_for_page_report("dialog", kPageTimeout, from);
    ASSERT_TRUE(report.has_value()) << "the page got no answer";
    EXPECT_EQ(report->body.at("answer"), dialog.answer);
    ASSERT_TRUE(wait_until([&] { return shell_windows().size() == 1; }, kShortTimeout));
  }
}

}  // namespace
}  // namespace dovra::e2e
