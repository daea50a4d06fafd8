// An update from end to end: a shell 0.1.1 installed with `cmake --install` into a prefix, a
// release 0.1.2 made with the release tooling and served over HTTPS from the shell's own
// origin. The shell downloads it, replaces its folder and asks for a restart.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/harness/installed_shell.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/update_fixture.hpp"
#include "tests/harness/process_tree.hpp"
#include "tests/harness/run_command.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDialogTitle = "Update ready";

class UpdateTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    if (HasFatalFailure()) return;
    installed_ = fs::canonical(prefix_ / "lib/dovra/dovra");
  }

  void TearDown() override {
    // The relaunched shell and its web-engine processes, before the display goes away.
    for (pid_t pid : strays_) {
      std::vector<pid_t> tree = harness::descendants_of(pid);
      tree.insert(tree.begin(), pid);
      ::kill(pid, SIGTERM);
      harness::end_processes(tree, 5s);
    }
    UpdateFixture::TearDown();
  }

  std::size_t release_checks() const { return requests_for(kReleasePath); }

  // The restart dialogs on the display.
  std::vector<WindowId> dialogs() const {
    auto found = harness::run_command(
        {"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kDialogTitle + "$"},
        environment());
    std::vector<WindowId> windows;
    if (!found.ok()) return windows;
    std::istringstream lines(found->output);
    for (WindowId window = 0; lines >> window;) windows.push_back(window);
    return windows;
  }

  std::optional<WindowId> wait_for_dialog() {
    std::vector<WindowId> windows;
    if (!wait_until([&] { return !(windows = dialogs()).empty(); }, kUpdateTimeout, 200ms)) {
      return std::nullopt;
    }
    return windows.front();
  }

  // A key pressed in the dialog, as a user with the keyboard does.
  Result<void> press(WindowId dialog, const std::string& key) const {
    auto pressed = harness::run_command(
        {"xdotool", "windowfocus", std::to_string(dialog), "key", "--clearmodifiers", key},
        environment());
    if (!pressed) return pressed.error();
    if (pressed->exit_status != 0) return make_error("xdotool key " + key + " failed");
    return {};
  }

  // Waits for the dialog of a pass that installed 0.1.2 and checks what it shows.
  std::optional<WindowId> expect_update_installed() {
    const bool downloaded =
        wait_until([&] { return logged("downloaded Dovra 0.1.2"); }, kUpdateTimeout, 200ms);
    EXPECT_TRUE(downloaded) << "no \"downloaded Dovra 0.1.2\" record";
    if (!downloaded) return std::nullopt;
    const std::optional<WindowId> dialog = wait_for_dialog();
    EXPECT_TRUE(dialog.has_value()) << "the restart dialog never showed";
    if (!dialog) return std::nullopt;
    // The folder was replaced before the user was asked.
    EXPECT_EQ(harness::read_file(shell_library_of(installed_)),
              harness::read_file(shell_library_of(DOVRA_E2E_UPDATE_NEW)))
        << "the installed shell is not the 0.1.2 build";
    EXPECT_TRUE(fs::exists(installed_.parent_path() / ".dovra-app"));
    EXPECT_TRUE(fs::exists(installed_.parent_path() / "dovra-update-helper"));
    // Drawn: a dialog with its text and buttons is not one flat colour.
    const Result<Snapshot> snapshot = desktop().snapshot(*dialog);
    EXPECT_TRUE(snapshot.ok()) << (snapshot ? "" : snapshot.error().message);
    if (snapshot) {
      const std::set<std::uint32_t> colours(snapshot->pixels.begin(), snapshot->pixels.end());
      EXPECT_GT(colours.size(), 2u) << "the dialog shows nothing";
    }
    return dialog;
  }

  // The shell's main window: its window that is not the dialog.
  std::optional<WindowId> main_window_of(pid_t pid) const {
    const std::vector<WindowId> asking = dialogs();
    for (WindowId window : desktop().visible_windows_of(pid)) {
      if (std::find(asking.begin(), asking.end(), window) == asking.end()) return window;
    }
    return std::nullopt;
  }

  // The process now running the installed program (the relaunched shell).
  std::optional<pid_t> relaunched_shell() const {
    for (pid_t pid : harness::descendants_of(::getpid())) {
      std::error_code error;
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (!error && exe == installed_) return pid;
    }
    return std::nullopt;
  }

  fs::path installed_;
  std::vector<pid_t> strays_;
};

TEST_F(UpdateTest, InstallsTheReleaseAndAfterLaterAsksNoMore) {
  ASSERT_TRUE(launch_installed().ok());
  const std::optional<WindowId> dialog = expect_update_installed();
  ASSERT_TRUE(dialog.has_value());

  // Escape answers with the cancel button, "Later".
  ASSERT_TRUE(press(*dialog, "Escape").ok());
  ASSERT_TRUE(wait_until([&] { return dialogs().empty(); }, kShortTimeout))
      << "the dialog stayed after Later";

  // Two more checks: the pass between them found 0.1.2 again and, installed and waiting, it
  // asked nothing (an open dialog would hold the cycle before the second).
  const std::size_t checks = release_checks();
  ASSERT_TRUE(wait_until([&] { return release_checks() >= checks + 2; }, kUpdateTimeout, 200ms))
      << "the update cycle stopped after Later";
  EXPECT_TRUE(dialogs().empty()) << "a later pass asked again";
  EXPECT_FALSE(wait_for_shell_exit(0ms).has_value()) << "Later ended the shell";
  EXPECT_EQ(harness::count_lines_with(shell_output(), "downloaded Dovra"), 1u)
      << "a later pass downloaded the release again";
  EXPECT_EQ(requests_for(kArchivePath), 1u);
}

TEST_F(UpdateTest, RestartNowBringsUpTheNewShellWithTheSavedWindow) {
  ASSERT_TRUE(launch_installed().ok());
  // The app page of the old shell, over HTTPS from the test authority.
  ASSERT_TRUE(
      wait_until([&] { return requests_for("/report?version=0.1.1") > 0; }, kPageTimeout, 200ms))
      << "the 0.1.1 shell's app page never reported";
  const std::optional<WindowId> dialog = expect_update_installed();
  ASSERT_TRUE(dialog.has_value());

  // The user has moved and sized the main window while the dialog waits.
  const std::optional<WindowId> window = main_window_of(shell_pid());
  ASSERT_TRUE(window.has_value()) << "no main window beside the dialog";
  const Geometry placed{.x = 230, .y = 170, .width = 900, .height = 600};
  ASSERT_EQ(harness::run_command(
                {"xdotool", "windowsize", std::to_string(*window), std::to_string(placed.width),
                 std::to_string(placed.height), "windowmove", std::to_string(*window),
                 std::to_string(placed.x), std::to_string(placed.y)},
                environment())
                .value()
                .exit_status,
            0);
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = desktop().geometry(*window);
        return now && now->x == placed.x && now->y == placed.y && now->width == placed.width &&
               now->height == placed.height;
      },
      kShortTimeout))
      << "the main window did not take its new place";

  // Return answers with the default button, "Restart now".
  ASSERT_TRUE(press(*dialog, "Return").ok());
  const std::optional<int> exit_code = wait_for_shell_exit(kShortTimeout);
  ASSERT_TRUE(exit_code.has_value()) << "the old shell did not exit";
  EXPECT_EQ(*exit_code, 0);

  std::optional<pid_t> relaunched;
  ASSERT_TRUE(wait_until([&] { return (relaunched = relaunched_shell()).has_value(); },
                         kShortTimeout, 100ms))
      << "no shell was relaunched from the installed folder";
  strays_.push_back(*relaunched);
  const std::size_t checks_before_relaunch = release_checks();
  ASSERT_TRUE(
      wait_until([&] { return requests_for("/report?version=0.1.2") > 0; }, kPageTimeout, 200ms))
      << "the relaunched shell's pages did not see version 0.1.2";

  // Its main window where the user left the old one.
  const std::optional<WindowId> again = main_window_of(*relaunched);
  ASSERT_TRUE(again.has_value()) << "the relaunched shell shows no window";
  const Result<Geometry> shown = desktop().geometry(*again);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown->x, placed.x);
  EXPECT_EQ(shown->y, placed.y);
  EXPECT_EQ(shown->width, placed.width);
  EXPECT_EQ(shown->height, placed.height);

  // Running 0.1.2, its passes find no newer release: nothing downloaded, nothing asked.
  ASSERT_TRUE(wait_until([&] { return release_checks() >= checks_before_relaunch + 2; },
                         kUpdateTimeout, 200ms))
      << "the relaunched shell's update cycle did not run two passes";
  EXPECT_TRUE(dialogs().empty()) << "the relaunched shell asked to restart again";
  EXPECT_EQ(requests_for(kArchivePath), 1u) << "the relaunched shell downloaded 0.1.2 again";
}

TEST_F(UpdateTest, AUserWhoQuitsBeforeTheFirstCheckCausesNoRequest) {
  const fs::path late_prefix = home().work() / "late";
  ASSERT_NO_FATAL_FAILURE(install_into(late_prefix, DOVRA_E2E_UPDATE_LATE));
  ASSERT_TRUE(launch_program(late_prefix / "bin/dovra").ok());
  ASSERT_TRUE(
      wait_until([&] { return requests_for("/report?version=0.1.1") > 0; }, kPageTimeout, 200ms))
      << "the shell's app page never reported";
  // Quitting while the update thread waits out its first delay ends the shell at once.
  const Result<void> quit = quit_shell();
  ASSERT_TRUE(quit.ok()) << quit.error().message;
  EXPECT_EQ(release_checks(), 0u) << "the shell asked for a release before its first delay";
  EXPECT_EQ(requests_for(kArchivePath), 0u);
}

// A shell whose app URL is plain http, with an update key and short delays, against the
// ordinary test service.
using InsecureAppUrlTest = ShellTest;

TEST_F(InsecureAppUrlTest, EveryPassFailsBeforeAnyRequestWithOneWarning) {
  constexpr std::string_view kWarning =
      "[dovra::updates][WARN] update check failed: The configured updater endpoint must use a "
      "secure protocol like `https`.";
  // In an application folder: a copy without the marker is left to the package manager.
  const fs::path app_folder = home().work() / "http-app";
  fs::create_directories(app_folder);
  place_test_shell(app_folder, DOVRA_E2E_UPDATE_HTTP);
  harness::write_file(app_folder / ".dovra-app", "");
  ASSERT_TRUE(launch_program(app_folder / "dovra").ok());

  // One record at the end of each pass: one after the first, two after the second.
  std::size_t warnings = 0;
  ASSERT_TRUE(wait_until(
      [&] { return (warnings = harness::count_lines_with(shell_output(), kWarning)) >= 1; },
      kPageTimeout, 100ms))
      << "the first pass wrote no warning";
  EXPECT_EQ(warnings, 1u);
  ASSERT_TRUE(wait_until(
      [&] { return (warnings = harness::count_lines_with(shell_output(), kWarning)) >= 2; },
      kPageTimeout, 100ms))
      << "no second pass after a failed one";
  EXPECT_EQ(warnings, 2u);
  ASSERT_TRUE(quit_shell().ok());

  // Nothing else from the updates at warning level or above, and no request for a release.
  const auto lines = shell_output();
  EXPECT_EQ(harness::count_lines_with(lines, "[dovra::updates][WARN]") +
                harness::count_lines_with(lines, "[dovra::updates][ERROR]"),
            harness::count_lines_with(lines, kWarning));
  const auto requests = service().record().requests();
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const auto& request) {
    return request.path.starts_with("/api/desktop/releases");
  }));
}

// The same shell run from its build folder, which has no marker: the package manager's copy.
TEST_F(InsecureAppUrlTest, ACopyWithoutTheMarkerSaysSoOnceAndAsksForNothing) {
  constexpr std::string_view kNote =
      "[dovra::updates][INFO] updates come from the package manager: this copy has no "
      ".dovra-app marker in ";
  ASSERT_TRUE(launch_program(DOVRA_E2E_UPDATE_HTTP).ok());
  ASSERT_TRUE(wait_until([&] { return harness::count_lines_with(shell_output(), kNote) >= 1; },
                         kPageTimeout, 100ms))
      << "no record that the package manager updates this copy";
  // Past the first delay (1 s) and a whole interval (4 s): a pass would have run by now.
  std::this_thread::sleep_for(6s);
  ASSERT_TRUE(quit_shell().ok());

  const auto lines = shell_output();
  EXPECT_EQ(harness::count_lines_with(lines, kNote), 1u);
  EXPECT_EQ(harness::count_lines_with(lines, "update check failed"), 0u);
  const auto requests = service().record().requests();
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const auto& request) {
    return request.path.starts_with("/api/desktop/releases");
  }));
}

}  // namespace
}  // namespace dovra::e2e
