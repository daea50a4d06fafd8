// dovra: links given to the shell at launch, or to a later launch while it runs, open their
// page of the service in the main window.

#include <algorithm>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
using DeepLinkTest = ShellTest;

constexpr const char* kInboxLink = "dovra://open?path=/app/inbox";

TEST_F(DeepLinkTest, ALinkThatStartsTheShellOpensItsPageWithoutTheSplashProbe) {
  ASSERT_TRUE(launch_shell({kInboxLink}).ok());
  const auto inbox = wait_for_app_at("/app/inbox", 0);
  ASSERT_TRUE(inbox.has_value()) << "the link's page never opened";
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the link's page did not stay";

  const auto requests = service().record().requests();
  EXPECT_FALSE(index_of(requests, "/icon.svg").has_value()) << "the splash page probed";
  EXPECT_FALSE(index_of(requests, "/app").has_value()) << "the splash page handed over to /app";
  EXPECT_EQ(shell_windows().size(), 1u);
}

TEST_F(DeepLinkTest, ALaterLaunchWithALinkNavigatesTheRunningShell) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value());
  const std::size_t reports = report_count();

  const Result<int> second = run_second_launch({kInboxLink});
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*second, 0);
  EXPECT_TRUE(wait_for_app_at("/app/inbox", reports))
      << "the running shell did not open the link's page";
  EXPECT_EQ(shell_windows().size(), 1u);
}

TEST_F(DeepLinkTest, BadLinksAreLoggedAndIgnoredAtLaunchAndLater) {
  ASSERT_TRUE(launch_shell({"dovra://open?path=/settings"}).ok());
  // The splash page goes on as if there were no link.
  ASSERT_TRUE(wait_for_app_page().has_value());
  EXPECT_TRUE(logged("ignored deep link dovra://open?path=/settings"));

  const std::size_t requests = request_count();
  const Result<int> second = run_second_launch({"dovra://open?path=//other.example/app"});
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*second, 0);
  EXPECT_TRUE(
      wait_until([&] { return logged("ignored deep link dovra://open?path=//other.example/app"); },
                 kShortTimeout));
  // The app page is still the one shown.
  EXPECT_TRUE(app_page_keeps_polling(requests));
  const auto seen = service().record().requests();
  EXPECT_FALSE(index_of(seen, "/app", requests).has_value()) << "the page was loaded again";
}

// The splash page hands over to /app once its probe is answered. A link that arrives while
// the probe waits replaces the splash page; the late answer must not take the window back.
TEST_F(DeepLinkTest, ALinkArrivingDuringTheSplashProbeWinsOverItsHandOver) {
  service().hold("/icon.svg");
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(service().record().wait_for_path("/icon.svg", kPageTimeout))
      << "the splash page never probed";

  service().hold("/app/inbox");
  const Result<int> second = run_second_launch({kInboxLink});
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*second, 0);
  ASSERT_TRUE(service().record().wait_for_path("/app/inbox", kPageTimeout))
      << "the link was not followed";

  // The probe is answered while the link's page is still on its way.
  const std::size_t after_link = request_count();
  service().release("/icon.svg");
  EXPECT_FALSE(service().record().wait_for_path("/app", 3s, after_link))
      << "the splash page took the window over to /app";
  service().release("/app/inbox");

  EXPECT_TRUE(wait_for_app_at("/app/inbox", 0)) << "the link's page never opened";
  EXPECT_TRUE(app_page_keeps_polling(request_count()));
  const auto reports = service().record().reports();
  EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [&](const auto& report) {
    return report.body.value("href", "") == service().origin() + "/app";
  }));
}

}  // namespace
}  // namespace dovra::e2e
