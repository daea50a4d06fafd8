// The splash page: it probes the service, hands over to /app, and offers a retry when the
// service cannot be reached. The tests wait on what the service (or the port, while it is
// down) sees, and press the page's controls with the keyboard.

#include <functional>
#include <memory>

#include "tests/e2e/harness/refusing_port.hpp"
#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/page_input.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
class SplashTest : public ShellTest {
 protected:
  // "Try again", pressed with the keyboard as a user may: a click on the empty page puts the
  // focus's starting point there, Tab reaches the button (the page's only control once the
  // notice shows) and Return presses it. Pressed again until `probed` sees the probe it makes
  // within a few seconds, or the time is up.
  bool press_try_again_until(WindowId window,
                             const std::function<bool(std::chrono::milliseconds)>& probed) {
    return wait_until(
        [&] {
          return desktop().click(window, Point{12, 12}).ok() &&
                 press_keys(environment(), window, {"Tab", "Return"}).ok() && probed(5s);
        },
        kPageTimeout, 0ms);
  }
};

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
  // The service is down, but each probe is seen: it reaches a port that resets it.
  auto refusing = RefusingPort::open(kServicePort);
  ASSERT_TRUE(refusing.ok()) << refusing.error().message;
  std::unique_ptr<RefusingPort> port = std::move(refusing).value();
  ASSERT_TRUE(launch_shell().ok());
  const std::optional<WindowId> window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value()) << "the main window never showed";
  ASSERT_TRUE(port->wait_for_connections(1, kPageTimeout)) << "the splash page never probed";

  // The probe failed, so the notice shows: Try again probes once more, and fails again.
  const std::size_t seen = port->connections();
  ASSERT_TRUE(press_try_again_until(*window, [&](std::chrono::milliseconds limit) {
    return port->wait_for_connections(seen + 1, limit);
  })) << "Try again on the offline notice did not probe";
  // Left alone, the page does not probe again: nothing reaches the port for a while.
  EXPECT_FALSE(port->wait_for_connections(port->connections() + 1, std::chrono::milliseconds(1500)))
      << "the page probed again without being asked";

  // Back on the same port, the service has heard nothing until the user asks for a retry.
  port.reset();
  ASSERT_TRUE(service().start().ok());
  EXPECT_EQ(request_count(), 0u) << "the page probed again without being asked";
  ASSERT_TRUE(press_try_again_until(*window, [&](std::chrono::milliseconds limit) {
    return service().record().wait_for_path("/icon.svg", limit).has_value();
  })) << "Try again did not probe the service once it was back";
  ASSERT_TRUE(service().record().wait_for_path("/app", kPageTimeout))
      << "Try again did not hand over to /app";
  const auto requests = service().record().requests();
  EXPECT_EQ(index_of(requests, "/icon.svg"), 0u) << "the page asked for something else first";
  EXPECT_LT(*index_of(requests, "/icon.svg"), *index_of(requests, "/app"));
  EXPECT_TRUE(wait_for_app_page().has_value());
}

}  // namespace
}  // namespace dovra::e2e
