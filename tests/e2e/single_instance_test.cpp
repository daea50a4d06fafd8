// One shell per user: later launches hand over to the running one and end.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/spawn.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
using SingleInstanceTest = ShellTest;

std::filesystem::path socket_in(const harness::TempHome& home) {
  return home.runtime() / "com.dovra.desktop_si.sock";
}

TEST_F(SingleInstanceTest, ASecondLaunchBringsTheClosedWindowBackFocusedAndEnds) {
  ASSERT_TRUE(launch_shell().ok());
  const std::optional<WindowId> window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value()) << "the main window never showed";
  ASSERT_TRUE(wait_for_app_page().has_value());

  ASSERT_TRUE(desktop().request_close(*window).ok());
  ASSERT_TRUE(wait_until([&] { return shell_windows().empty(); }, kShortTimeout))
      << "closing did not hide the main window";
  ASSERT_TRUE(desktop().focus_nothing().ok());

  const Result<int> second = run_second_launch({});
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*second, 0);
  EXPECT_EQ(wait_for_window_count(1), window) << "the same main window did not come back";
  EXPECT_TRUE(wait_until([&] { return desktop().focused_window() == window; }, kShortTimeout))
      << "the main window did not get the focus";
  // Still one window once the hand-over is done: nothing built a second one.
  EXPECT_TRUE(app_page_keeps_polling(request_count()));
  EXPECT_EQ(shell_windows().size(), 1u);
}

// Processes started here by id, stopped by id whatever happens to the test.
class Launches {
 public:
  ~Launches() {
    for (pid_t pid : running_) {
      ::kill(pid, SIGTERM);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  void add(pid_t pid) { running_.push_back(pid); }
  // Collects those that have ended; true once at most `left` still run.
  bool reap_until(std::size_t left) {
    for (auto it = running_.begin(); it != running_.end();) {
      int status = 0;
      if (::waitpid(*it, &status, WNOHANG) == *it) {
        exited_[*it] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
    return running_.size() <= left;
  }
  const std::vector<pid_t>& running() const { return running_; }
  const std::map<pid_t, int>& exited() const { return exited_; }

 private:
  std::vector<pid_t> running_;
  std::map<pid_t, int> exited_;
};

TEST_F(SingleInstanceTest, OfTwentyLaunchesAtOnceOneRunsWithOneWindowAndTheOthersEndWithZero) {
  constexpr int kLaunches = 20;
  Launches launches;
  for (int i = 0; i < kLaunches; ++i) {
    const Result<pid_t> pid = harness::spawn(
        {DOVRA_E2E_SHELL}, environment(),
        harness::OutputTarget{.file = home().work() / ("launch-" + std::to_string(i) + ".log")},
        std::nullopt);
    ASSERT_TRUE(pid.ok()) << pid.error().message;
    launches.add(*pid);
  }
  ASSERT_TRUE(wait_until([&] { return launches.reap_until(1); }, kPageTimeout))
      << launches.running().size() << " launches still run";
  ASSERT_EQ(launches.running().size(), 1u) << "no launch stayed to be the shell";
  for (const auto& [pid, status] : launches.exited()) {
    EXPECT_EQ(status, 0) << "launch " << pid << " ended with " << status;
  }

  const pid_t shell = launches.running().front();
  ASSERT_TRUE(
      wait_until([&] { return desktop().visible_windows_of(shell).size() == 1; }, kPageTimeout))
      << "the shell never showed its main window";
  // The launches that waited while it started have been handled by now.
  ASSERT_TRUE(wait_for_app_page().has_value());
  EXPECT_TRUE(app_page_keeps_polling(request_count()));
  EXPECT_EQ(desktop().visible_windows_of(shell).size(), 1u);
  for (const auto& [pid, status] : launches.exited()) {
    EXPECT_TRUE(desktop().visible_windows_of(pid).empty());
  }
}

TEST_F(SingleInstanceTest, TheSocketLeftByAKilledShellIsTakenOver) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_window_count(1).has_value());
  kill_shell();
  ASSERT_TRUE(std::filesystem::is_socket(socket_in(home())))
      << "a killed shell should leave its socket file behind";

  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_window_count(1).has_value()) << "the next launch did not start a shell";
  // It listens on the path now: a further launch hands over to it.
  const Result<int> second = run_second_launch({});
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*second, 0);
  EXPECT_EQ(shell_windows().size(), 1u);
}

}  // namespace
}  // namespace dovra::e2e
