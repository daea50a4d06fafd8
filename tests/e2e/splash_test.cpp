// The splash page: it probes the service, hands over to /app, and offers a retry when the
// service cannot be reached.

#include <thread>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
using SplashTest = ShellTest;

TEST_F(SplashTest, ProbesTheIconThenHandsOverToTheAppPage) {
  ASSERT_TRUE(launch_shell().ok());

  ASSERT_TRUE(service().record().wait_for_path("/app", kPageTimeout))
      << "the window never reached /app";
  const auto requests = service().record().requests();
  const auto probe = index_of(requests, "/icon.svg");
  ASSERT_TRUE(probe.has_value()) << "the service's icon was never probed";
  EXPECT_LT(*probe, *index_of(requests, "/app"));
  EXPECT_EQ(requests[*probe].method, "GET");

  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never ran in the window";
  EXPECT_EQ(app->body.at("historyLength"), 1) << "the splash page stayed in the history";
  EXPECT_EQ(shell_windows().size(), 1u);
}

class SplashWithFailingIconTest : public ShellTest,
                                  public ::testing::WithParamInterface<unsigned> {};

TEST_P(SplashWithFailingIconTest, AnyAnswerToTheProbeCountsAsReachable) {
  service().set_icon_status(GetParam());
  ASSERT_TRUE(launch_shell().ok());
  EXPECT_TRUE(wait_for_app_page().has_value())
      << "no hand-over after a probe answered " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(ErrorStatuses, SplashWithFailingIconTest, ::testing::Values(404u, 500u));

TEST_F(SplashTest, ShowsTheOfflineNoticeAndTryAgainHandsOverOnceTheServiceIsBack) {
  service().stop();
  ASSERT_TRUE(launch_shell().ok());
  const std::optional<WindowId> window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value()) << "the main window never showed";

  // The notice is the only thing on the splash page with a filled button.
  std::optional<Point> retry;
  ASSERT_TRUE(wait_until(
      [&] {
        const Result<Snapshot> snapshot = desktop().snapshot(*window);
        if (snapshot) retry = find_filled_button(*snapshot);
        return retry.has_value();
      },
      kPageTimeout, 250ms))
      << "the offline notice with its button never showed";

  ASSERT_TRUE(service().start().ok());
  // Back on the same port, the service hears nothing until the user asks for a retry.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(request_count(), 0u) << "the page probed again without being asked";

  ASSERT_TRUE(desktop().click(*window, *retry).ok());
  ASSERT_TRUE(service().record().wait_for_path("/app", kPageTimeout))
      << "Try again did not hand over to /app";
  const auto requests = service().record().requests();
  const auto probe = index_of(requests, "/icon.svg");
  ASSERT_TRUE(probe.has_value());
  EXPECT_LT(*probe, *index_of(requests, "/app"));
  EXPECT_TRUE(wait_for_app_page().has_value());
}

}  // namespace
}  // namespace dovra::e2e
