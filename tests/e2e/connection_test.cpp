// A page of the service that cannot be reached, after the splash page has handed over: the
// window shows the connection page, which retries by itself and goes to the page that was
// asked for once the service answers again.

#include <algorithm>
#include <memory>
#include <thread>

#include "tests/e2e/harness/refusing_port.hpp"
#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/page_input.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kShowsPage = "showing the connection page";
// The connection page's button and the icon beside it, in the light scheme.
constexpr std::uint32_t kPageForeground = 0x18181b;

class ConnectionTest : public ShellTest {
 protected:
  // Takes the service's port over with a stand-in that is down (resets every connection) or
  // hangs (never answers).
  std::unique_ptr<RefusingPort> take_port(RefusingPort::Mode mode) {
    service().stop();
    auto port = RefusingPort::open(kServicePort, mode);
    EXPECT_TRUE(port.ok()) << port.error().message;
    return port.ok() ? std::move(port).value() : nullptr;
  }

  bool connection_page_logged_for(std::string_view path) {
    const std::string line = "could not reach " + service().origin() + std::string(path);
    return wait_until(
        [&] {
          const auto output = shell_output();
          return std::any_of(output.begin(), output.end(), [&](const std::string& record) {
            return record.find(line) != std::string::npos &&
                   record.find(kShowsPage) != std::string::npos;
          });
        },
        kPageTimeout);
  }

  // The window paints the connection page: its icon and button, which no engine error page
  // or blank page has.
  bool window_shows_connection_page(WindowId window) {
    return wait_until(
        [&] {
          const auto snapshot = desktop().snapshot(window);
          return snapshot.ok() && std::count(snapshot->pixels.begin(), snapshot->pixels.end(),
                                             kPageForeground) > 1500;
        },
        kShortTimeout, 250ms);
  }

  // The page probes again by itself, with waits between its probes: a few connections while
  // the first waits of 2 and 4 seconds pass, never a stream of them.
  void expect_retries_with_backoff(const RefusingPort& port) {
    const std::size_t before = port.connections();
    EXPECT_TRUE(port.wait_for_connections(before + 1, kShortTimeout))
        << "the connection page did not retry by itself";
    std::this_thread::sleep_for(5s);
    EXPECT_LE(port.connections() - before, 8u) << "the connection page hammers the service";
  }
};

TEST_F(ConnectionTest, TheServiceGoesAwayAfterTheHandOverAndThePageComesBackByItself) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never ran in the window";
  const auto window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value());

  auto port = take_port(RefusingPort::Mode::reset);
  ASSERT_TRUE(port);
  // The user reloads while the service is down.
  ASSERT_TRUE(press_keys(environment(), *window, {"F5"}).ok());
  ASSERT_TRUE(connection_page_logged_for("/app")) << "the connection page never showed";
  EXPECT_TRUE(window_shows_connection_page(*window)) << "the window does not show the page";
  expect_retries_with_backoff(*port);

  // Right after a probe the next one is 8 s away; "Try again" (the page's only control,
  // pressed with the keyboard) probes at once.
  ASSERT_TRUE(port->wait_for_connections(port->connections() + 1, kShortTimeout));
  std::this_thread::sleep_for(500ms);
  const std::size_t before_press = port->connections();
  // Below the window's menu bar, so the page takes the keys.
  ASSERT_TRUE(desktop().click(*window, Point{12, 160}).ok());
  ASSERT_TRUE(press_keys(environment(), *window, {"Tab", "Return"}).ok());
  EXPECT_TRUE(port->wait_for_connections(before_press + 1, 3s)) << "Try again did not probe";

  // Back on the same port: the page goes to /app without any input, and the failed load and
  // its retries left one history entry, the page's own.
  const std::size_t reports = report_count();
  const std::size_t seen = request_count();
  port.reset();
  ASSERT_TRUE(service().start().ok());
  const auto back = wait_for_app_at("/app", reports);
  ASSERT_TRUE(back.has_value()) << "the page did not come back by itself";
  EXPECT_EQ(back->body.at("historyLength"), 1) << "the retries piled up history entries";
  const auto requests = service().record().requests();
  const auto probe = index_of(requests, "/icon.svg", seen);
  ASSERT_TRUE(probe.has_value()) << "the service was not probed";
  EXPECT_LT(*probe, *index_of(requests, "/app", seen)) << "the page was loaded before a probe";
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the page did not stay";
}

TEST_F(ConnectionTest, ALinkOpenedWhileTheServiceIsDownOpensOnceItIsBack) {
  auto port = take_port(RefusingPort::Mode::reset);
  ASSERT_TRUE(port);
  ASSERT_TRUE(launch_shell({deep_link_to("/app/inbox?tab=unread")}).ok());
  ASSERT_TRUE(connection_page_logged_for("/app/inbox")) << "the connection page never showed";
  const auto window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(window_shows_connection_page(*window));

  port.reset();
  ASSERT_TRUE(service().start().ok());
  ASSERT_TRUE(wait_for_app_at("/app/inbox?tab=unread", 0)) << "the link's page never opened";
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the link's page did not stay";
}

// The hanging service gets a shell whose loads give up after 3 s (the shipped shell waits
// 30 s); its probes hang too, until their own 8 s are up.
TEST_F(ConnectionTest, AServiceThatNeverAnswersShowsTheConnectionPageNotAnEndlessLoad) {
  auto port = take_port(RefusingPort::Mode::hold);
  ASSERT_TRUE(port);
  ASSERT_TRUE(launch_program(DOVRA_E2E_IMPATIENT_SHELL, {deep_link_to("/app/inbox")}).ok());
  ASSERT_TRUE(connection_page_logged_for("/app/inbox")) << "the load waited for ever";
  EXPECT_TRUE(logged("no answer within 3000 ms"));
  const auto window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(window_shows_connection_page(*window)) << "the window does not show the page";

  // Its probe hangs as well; once the service answers, the page still gets there.
  port.reset();
  ASSERT_TRUE(service().start().ok());
  EXPECT_TRUE(wait_for_app_at("/app/inbox", 0)) << "the page did not come back by itself";
}

// A page that redirects to itself for ever never loads. The engine gives up after its own
// limit of redirects; whatever it then shows, the window must not load the page again and
// again without pause (were the loop taken for a lost connection, the connection page's
// waits of 2, 4 and 8 s would allow three or four loads in the time).
TEST_F(ConnectionTest, ARedirectLoopIsNotLoadedAgainWithoutPause) {
  ASSERT_TRUE(launch_shell({deep_link_to("/app/loop")}).ok());
  ASSERT_TRUE(service().record().wait_for_path("/app/loop", kPageTimeout));
  std::this_thread::sleep_for(10s);
  std::size_t loads = 0;
  for (const auto& request : service().record().requests()) loads += request.path == "/app/loop";
  EXPECT_LE(loads, 200u) << "the page was loaded again and again";
}

}  // namespace
}  // namespace dovra::e2e
