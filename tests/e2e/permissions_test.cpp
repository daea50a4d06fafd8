// Permission requests of pages: the service's own page asks the user once, in a dialog, and
// the answer is remembered; a granted notification reaches the desktop's notification service
// (a stand-in on the private bus) and a click on it reaches the page; a frame of another
// origin is denied without a dialog. navigator.permissions.query tells the page its answer.
// Return and Escape in the dialog refuse this time only; the Permissions window (Ctrl+,)
// changes and forgets answers, and the next request follows it.

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/page_input.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

class PermissionsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    record_ = home().work() / "notifications";
    const auto ready = home().work() / "notifications-ready";
    auto process = harness::ChildProcess::launch(harness::LaunchOptions{
        .argv = {DOVRA_E2E_NOTIFICATIONS, record_.string(), ready.string()},
        .environment = environment(),
        .output = home().work() / "notifications.log",
        .descriptor_3 = std::nullopt,
    });
    ASSERT_TRUE(process.ok()) << process.error().message;
    notifications_.emplace(std::move(process).value());
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(ready); }, kShortTimeout))
        << harness::read_file(home().work() / "notifications.log");
  }
  void TearDown() override {
    ShellTest::TearDown();
    if (notifications_) notifications_->stop();
  }

  std::optional<test_service::PageReport> after_action(const std::string& action,
                                                       std::string_view page) {
    const std::size_t from = report_count();
    service().queue_action(action);
    return service().record().wait_for_page_report(page, kPageTimeout, from);
  }

  std::size_t prompts() const {
    const auto lines = shell_output();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& l) {
      return l.find("asking whether") != std::string::npos;
    }));
  }

  std::vector<std::string> notifications() const { return harness::read_lines(record_); }

  std::optional<WindowId> start() { return start_on_app_page(&app_); }

  // The page's "Ask to show notifications" button, clicked for real: the engine asks only
  // for a user's click.
  std::optional<test_service::PageReport> ask_for_notifications(WindowId window) {
    const std::size_t from = report_count();
    if (!click_notifications_button(window).ok()) return std::nullopt;
    return service().record().wait_for_page_report("permission", kPageTimeout, from);
  }
  Result<void> click_notifications_button(WindowId window) const {
    const auto button = control_centre(*app_, "ask-notifications");
    if (!button) return make_error("the page did not report its button");
    return click_in_page(window, *app_, *button);
  }

  // A window the shell puts up (a question, the list) besides those it showed already.
  std::optional<WindowId> wait_for_window_besides(const std::vector<WindowId>& known) {
    std::optional<WindowId> found;
    wait_until(
        [&] {
          for (WindowId window : shell_windows()) {
            if (std::find(known.begin(), known.end(), window) == known.end()) found = window;
          }
          return found.has_value();
        },
        kShortTimeout);
    return found;
  }

  // Reloads the page and has it ask for the location (the engine asks the shell once per
  // page); the report index its answer comes after.
  std::optional<std::size_t> reload_then_locate(WindowId window) {
    const std::size_t from = report_count();
    if (!press_keys(environment(), window, {"F5"}).ok()) return std::nullopt;
    if (!wait_for_app_page(from)) return std::nullopt;
    const std::size_t located = report_count();
    service().queue_action("locate");
    return located;
  }
  std::optional<std::string> location_answer(std::size_t from) {
    const auto answer = service().record().wait_for_page_report("location", kPageTimeout, from);
    if (!answer) return std::nullopt;
    return answer->body.value("answer", "");
  }
  // The answer to a request that puts up the dialog, given with the keys.
  std::optional<std::string> locate_answered_with(WindowId window, const std::string& keys) {
    const std::size_t asked = prompts();
    const auto known = shell_windows();
    const auto from = reload_then_locate(window);
    if (!from || !wait_until([&] { return prompts() == asked + 1; }, kPageTimeout)) {
      return std::nullopt;
    }
    const auto dialog = wait_for_window_besides(known);
    if (!dialog || !press_keys(environment(), *dialog, {keys}).ok()) return std::nullopt;
    return location_answer(*from);
  }

  std::string permissions_file() const {
    return harness::read_file(home().config() / "com.dovra.desktop" / "permissions.json");
  }

  std::optional<test_service::PageReport> app_;

  std::filesystem::path record_;
  std::optional<harness::ChildProcess> notifications_;
};

TEST_F(PermissionsTest, TheServiceAsksOnceAndItsNotificationsReachTheDesktop) {
  const auto main_window = start();
  ASSERT_TRUE(main_window);
  // navigator.permissions agrees with what a request would get.
  auto view = after_action("view", "view");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->body.value("notificationsQuery", ""), "prompt");

  const std::size_t from = report_count();
  ASSERT_TRUE(click_notifications_button(*main_window).ok());
  ASSERT_TRUE(wait_until([&] { return prompts() == 1; }, kPageTimeout)) << "no dialog";
  const auto dialog = wait_for_window_besides({*main_window});
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(press_keys(environment(), *dialog, {"alt+a"}).ok());
  auto answer = service().record().wait_for_page_report("permission", kPageTimeout, from);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body.value("answer", ""), "granted");
  EXPECT_EQ(answer->body.value("query", ""), "granted");

  // Asked again: the remembered answer, no second dialog.
  answer = ask_for_notifications(*main_window);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body.value("answer", ""), "granted");
  EXPECT_EQ(prompts(), 1u);

  // A notification reaches the desktop with the product's name, entry and icon; the page's
  // text is not markup; the stand-in clicks it and the page hears of it.
  ASSERT_TRUE(after_action("notify", "notification-clicked")) << "the click never reached the page";
  const auto shown = notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].substr(0, shown[0].find(" id ")),
            "Notify\tDovra\t[click] Hello from the service\t&lt;b&gt;Body&lt;/b&gt; "
            "text\tcom.dovra.desktop\t32x32");

  // After a restart the page knows its permission without asking.
  stop_shell();
  const auto restarted = start();
  ASSERT_TRUE(restarted);
  view = after_action("view", "view");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->body.value("notifications", ""), "granted");
  EXPECT_EQ(view->body.value("notificationsQuery", ""), "granted");
  answer = ask_for_notifications(*restarted);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body.value("answer", ""), "granted");
  EXPECT_EQ(prompts(), 1u);
  EXPECT_NE(permissions_file().find("\"notifications\": \"allow\""), std::string::npos);
}

TEST_F(PermissionsTest, AFrameOfAnotherOriginIsDeniedWithoutADialog) {
  const auto window = start();
  ASSERT_TRUE(window);

  const auto ready = after_action("frame-asks", "frame-ready");
  ASSERT_TRUE(ready);
  const Point button{ready->body["centre"].value("x", 0), ready->body["centre"].value("y", 0)};
  const std::size_t from = report_count();
  ASSERT_TRUE(click_in_page(*window, *app_, button).ok());
  auto answer = service().record().wait_for_page_report("frame-permission", kPageTimeout, from);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body.value("answer", ""), "denied");
  EXPECT_EQ(prompts(), 0u);
  EXPECT_EQ(shell_windows().size(), 1u);
  EXPECT_TRUE(notifications().empty());
}

TEST_F(PermissionsTest, ReturnAndEscapeRefuseThisTimeOnlyAndTheNextRequestAsksAgain) {
  const auto window = start();
  ASSERT_TRUE(window);

  for (const std::string key : {"Return", "Escape"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(locate_answered_with(*window, key), "denied");
    EXPECT_TRUE(wait_until([&] { return shell_windows().size() == 1; }, kShortTimeout))
        << "the dialog stayed";
  }
  // Both were asked, and nothing was remembered: the next request asks once more.
  EXPECT_EQ(locate_answered_with(*window, "alt+a"), "allowed");
  EXPECT_EQ(prompts(), 3u);
  EXPECT_TRUE(wait_until(
      [&] { return permissions_file().find("\"geolocation\": \"allow\"") != std::string::npos; },
      kShortTimeout))
      << permissions_file();
}

TEST_F(PermissionsTest, ThePermissionsWindowChangesAndForgetsAnAnswer) {
  // The list is a window of its own: a window manager gives it the keyboard, as on a desktop.
  if (auto started = start_window_manager(); !started) {
    GTEST_SKIP() << "openbox cannot start: " << started.error().message;
  }
  const auto window = start();
  ASSERT_TRUE(window);
  ASSERT_EQ(locate_answered_with(*window, "alt+a"), "allowed");

  // Ctrl+, opens the list with the keyboard on the answer's check box: Space blocks.
  ASSERT_TRUE(press_keys(environment(), *window, {"ctrl+comma"}).ok());
  const auto list = wait_for_window_besides({*window});
  ASSERT_TRUE(list) << "no Permissions window";
  ASSERT_TRUE(press_keys(environment(), *list, {"space"}).ok());
  EXPECT_TRUE(wait_until(
      [&] { return permissions_file().find("\"geolocation\": \"deny\"") != std::string::npos; },
      kShortTimeout))
      << permissions_file();
  const auto from = reload_then_locate(*window);
  ASSERT_TRUE(from);
  EXPECT_EQ(location_answer(*from), "denied");
  EXPECT_EQ(prompts(), 1u) << "a changed answer asked again";

  // Forget, the next control: the service is asked again.
  ASSERT_TRUE(press_keys(environment(), *list, {"Tab", "Return"}).ok());
  EXPECT_TRUE(wait_until(
      [&] { return permissions_file().find("geolocation") == std::string::npos; }, kShortTimeout))
      << permissions_file();
  EXPECT_EQ(locate_answered_with(*window, "Escape"), "denied");
  EXPECT_EQ(prompts(), 2u);
}

// The engine keeps the notification answer it had when its web process started; a page that
// was allowed and is then blocked in the Permissions window reaches the desktop no more.
TEST_F(PermissionsTest, NotificationsBlockedInThePermissionsWindowStopAtOnce) {
  if (auto started = start_window_manager(); !started) {
    GTEST_SKIP() << "openbox cannot start: " << started.error().message;
  }
  const auto window = start();
  ASSERT_TRUE(window);
  const std::size_t from = report_count();
  ASSERT_TRUE(click_notifications_button(*window).ok());
  const auto dialog = wait_for_window_besides({*window});
  ASSERT_TRUE(dialog) << "no dialog";
  ASSERT_TRUE(press_keys(environment(), *dialog, {"alt+a"}).ok());
  ASSERT_TRUE(service().record().wait_for_page_report("permission", kPageTimeout, from));

  ASSERT_TRUE(press_keys(environment(), *window, {"ctrl+comma"}).ok());
  const auto list = wait_for_window_besides({*window});
  ASSERT_TRUE(list) << "no Permissions window";
  ASSERT_TRUE(press_keys(environment(), *list, {"space"}).ok());
  ASSERT_TRUE(wait_until(
      [&] { return permissions_file().find("\"notifications\": \"deny\"") != std::string::npos; },
      kShortTimeout))
      << permissions_file();
  service().queue_action("notify");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(notifications().empty()) << "a blocked page still notified";

  // Allowed again: the next one goes through.
  ASSERT_TRUE(press_keys(environment(), *list, {"space"}).ok());
  ASSERT_TRUE(wait_until(
      [&] { return permissions_file().find("\"notifications\": \"allow\"") != std::string::npos; },
      kShortTimeout));
  ASSERT_TRUE(after_action("notify", "notification-clicked")) << "the allowed page did not notify";
  EXPECT_EQ(notifications().size(), 1u);
}

}  // namespace
}  // namespace dovra::e2e
