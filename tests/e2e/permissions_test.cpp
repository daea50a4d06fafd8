// Permission requests of pages: the service's own page asks the user once, in a dialog, and
// the answer is remembered; a granted notification reaches the desktop's notification service
// (a stand-in on the private bus) and a click on it reaches the page; a frame of another
// origin is denied without a dialog. navigator.permissions.query tells the page its answer.

#include <algorithm>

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

  // The page's "Ask to show notifications" button, clicked for real: the engine asks only
  // for a user's click.
  std::optional<test_service::PageReport> ask_for_notifications(WindowId window) {
    const std::size_t from = report_count();
    if (!desktop().click(window, kAskButton).ok()) return std::nullopt;
    return service().record().wait_for_page_report("permission", kPageTimeout, from);
  }

  static constexpr Point kAskButton{60, 740};
  static constexpr Point kFrameButton{110, 802};

  std::filesystem::path record_;
  std::optional<harness::ChildProcess> notifications_;
};

TEST_F(PermissionsTest, TheServiceAsksOnceAndItsNotificationsReachTheDesktop) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value());
  const auto main_window = wait_for_window_count(1);
  ASSERT_TRUE(main_window);
  // navigator.permissions agrees with what a request would get.
  auto view = after_action("view", "view");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->body.value("notificationsQuery", ""), "prompt");

  const std::size_t from = report_count();
  ASSERT_TRUE(desktop().click(*main_window, kAskButton).ok());
  ASSERT_TRUE(wait_until([&] { return prompts() == 1; }, kPageTimeout)) << "no dialog";
  std::vector<WindowId> windows;
  ASSERT_TRUE(wait_until(
      [&] {
        windows = shell_windows();
        return windows.size() == 2;
      },
      kShortTimeout));
  const WindowId dialog = windows[0] == *main_window ? windows[1] : windows[0];
  ASSERT_TRUE(press_keys(environment(), dialog, {"alt+a"}).ok());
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
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page(report_count()).has_value());
  const auto restarted = wait_for_window_count(1);
  ASSERT_TRUE(restarted);
  view = after_action("view", "view");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->body.value("notifications", ""), "granted");
  EXPECT_EQ(view->body.value("notificationsQuery", ""), "granted");
  answer = ask_for_notifications(*restarted);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body.value("answer", ""), "granted");
  EXPECT_EQ(prompts(), 1u);
  EXPECT_NE(harness::read_file(home().config() / "com.dovra.desktop" / "permissions.json")
                .find("\"notifications\": \"allow\""),
            std::string::npos);
}

TEST_F(PermissionsTest, AFrameOfAnotherOriginIsDeniedWithoutADialog) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value());
  const auto window = wait_for_window_count(1);
  ASSERT_TRUE(window);

  ASSERT_TRUE(after_action("frame-asks", "frame-ready"));
  const std::size_t from = report_count();
  ASSERT_TRUE(desktop().click(*window, kFrameButton).ok());
  auto answer = service().record().wait_for_page_report("frame-permission", kPageTimeout, from);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body.value("answer", ""), "denied");
  EXPECT_EQ(prompts(), 0u);
  EXPECT_EQ(shell_windows().size(), 1u);
  EXPECT_TRUE(notifications().empty());
}

}  // namespace
}  // namespace dovra::e2e
