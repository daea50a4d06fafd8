// One shell per user: later launches hand over to the running one and end.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "support/fs/unique_fd.hpp"
#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/process_tree.hpp"
#include "tests/harness/spawn.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
using SingleInstanceTest = ShellTest;
using fs::UniqueFd;

std::filesystem::path socket_in(const harness::TempHome& home) {
  return home.runtime() / "com.dovra.desktop_si.sock";
}

// Where the socket goes when the runtime folder cannot be used.
std::filesystem::path fallback_socket_in(const harness::TempHome& home) {
  return home.state() / "com.dovra.desktop/com.dovra.desktop_si.sock";
}

UniqueFd connect_to(const std::filesystem::path& path) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return UniqueFd();
  }
  return socket;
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
    // Asked to end, and made to after a grace period; reaped either way.
    for (pid_t pid : running_) ::kill(pid, SIGTERM);
    harness::end_processes(running_, std::chrono::seconds(5));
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

// A runtime folder that cannot be used sends the socket to the private state folder: three
// launches still make one shell with one window, and every launch's link reaches it.
class UnusableRuntimeFolderTest : public SingleInstanceTest,
                                  public ::testing::WithParamInterface<std::string> {};

TEST_P(UnusableRuntimeFolderTest, ThreeLaunchesMakeOneShellThatGetsEveryLink) {
  if (GetParam() == "read_only") {
    const auto folder = home().root() / "read-only-runtime";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0500));
    environment().set("XDG_RUNTIME_DIR", folder.string());
  } else if (GetParam() == "missing") {
    environment().set("XDG_RUNTIME_DIR", (home().root() / "no-such-runtime").string());
  } else {
    environment().unset("XDG_RUNTIME_DIR");
  }

  expect_one_shell_that_gets_every_link();
  EXPECT_TRUE(std::filesystem::is_socket(fallback_socket_in(home())));
  EXPECT_FALSE(logged("running without single-instance protection"));
}

INSTANTIATE_TEST_SUITE_P(Folders, UnusableRuntimeFolderTest,
                         ::testing::Values("read_only", "missing", "unset"));

TEST_F(SingleInstanceTest, AHandOverWithAnArgumentThatIsNotUtf8StillDeliversTheLink) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value());
  const std::size_t from = report_count();
  const Result<int> second = run_second_launch({"caf\xe9", deep_link_to("/app/inbox"), "\xff\xfe"});
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*second, 0);
  EXPECT_TRUE(wait_for_app_at("/app/inbox", from)) << "the good link was lost";
  EXPECT_TRUE(wait_until([&] { return logged("that are not UTF-8"); }, kShortTimeout))
      << "the skipped arguments left no record";
}

TEST_F(SingleInstanceTest, AHundredIdleClientsDoNotHoldUpALaunchsLink) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value());
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(connect_to(socket_in(home())));
    ASSERT_TRUE(idle.back()) << "idle client " << i << " could not connect";
  }
  const std::size_t from = report_count();
  const Result<int> second = run_second_launch({deep_link_to("/app/inbox")});
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*second, 0);
  // Served one after another, the idle clients would hold the link up for 200 s.
  EXPECT_TRUE(wait_for_app_at("/app/inbox", from, 10s))
      << "the link waited behind the idle clients";
}

// No safe place for the socket at all (no runtime folder, a state folder too deep for a socket
// address): the shell says it runs unprotected, and the profile lock still keeps a second
// shell off its data. That launch shows a dialog and ends with 0 once it is closed.
TEST_F(SingleInstanceTest, WithoutASocketASecondLaunchSaysTheShellRunsAndEnds) {
  environment().unset("XDG_RUNTIME_DIR");
  const auto deep_state = home().root() / std::string(110, 's');
  environment().set("XDG_STATE_HOME", deep_state.string());
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_window_count(1).has_value());
  EXPECT_TRUE(wait_until([&] { return logged("running without single-instance protection"); },
                         kShortTimeout));

  Launches second;
  const Result<pid_t> pid = harness::spawn(
      {DOVRA_E2E_SHELL}, environment(),
      harness::OutputTarget{.file = home().work() / "second-launch.log"}, std::nullopt);
  ASSERT_TRUE(pid.ok()) << pid.error().message;
  second.add(*pid);
  std::vector<WindowId> dialog;
  ASSERT_TRUE(wait_until(
      [&] {
        dialog = desktop().visible_windows_of(*pid);
        return !dialog.empty() || second.reap_until(0);
      },
      kPageTimeout));
  ASSERT_EQ(dialog.size(), 1u) << "the second launch showed no dialog";
  EXPECT_EQ(shell_windows().size(), 1u);
  ASSERT_TRUE(desktop().request_close(dialog.front()).ok());
  ASSERT_TRUE(wait_until([&] { return second.reap_until(0); }, kShortTimeout))
      << "the second launch did not end once its dialog was closed";
  EXPECT_EQ(second.exited().at(*pid), 0);
  EXPECT_EQ(shell_windows().size(), 1u);
}

}  // namespace
}  // namespace dovra::e2e
