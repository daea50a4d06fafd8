// An update from end to end: a shell 0.1.1 laid out as `cmake --install` does, a release
// 0.1.2 made with the release tooling and served over HTTPS from the shell's own origin. The
// shell downloads it, replaces its folder and asks for a restart.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/process_tree.hpp"
#include "tests/harness/run_command.hpp"
#include "tests/harness/text_file.hpp"
#include "tests/release_service/https_server.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint16_t kUpdatePort = DOVRA_E2E_UPDATE_PORT;
constexpr const char* kReleasePath = "/api/desktop/releases/latest";
constexpr const char* kDialogTitle = "Update ready";
// Long enough for the download, the installation and a dialog on a loaded machine.
constexpr auto kUpdateTimeout = 60s;

std::string service_origin() { return "https://localhost:" + std::to_string(kUpdatePort); }

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The application folder `cmake --install` makes under a prefix: lib/dovra with the shell,
// the update helper and the marker by which the updater knows the folder.
fs::path lay_out_app_folder(const fs::path& folder, const fs::path& shell) {
  fs::create_directories(folder);
  fs::copy_file(shell, folder / "dovra");
  fs::copy_file(DOVRA_E2E_UPDATE_HELPER, folder / "dovra-update-helper");
  fs::copy_file(DOVRA_E2E_APP_MARKER, folder / ".dovra-app");
  return folder;
}

// The app's pages on the shell's origin: the icon the splash page probes, and an /app page
// that tells the service which version the shell gave it.
constexpr const char* kAppPage = R"(<!doctype html><html><body><p>app</p><script>
  const desktop = window.__DOVRA_DESKTOP__;
  fetch("/report?version=" + encodeURIComponent(desktop ? desktop.version : "none"));
</script></body></html>)";
constexpr const char* kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";

class UpdateTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    // The relaunched shell is a child of the old one; once that ends it becomes ours.
    ASSERT_TRUE(harness::adopt_orphaned_descendants().ok());

    const fs::path keys = DOVRA_E2E_UPDATE_KEYS;
    authority_.emplace(
        release_service::TestAuthority::from_files(keys / "ca.pem", keys / "ca.key"));
    server_.emplace(authority_->issue({"DNS:localhost", "IP:127.0.0.1"}), kUpdatePort);
    server_->on("/icon.svg", release_service::respond(200, kIcon, "image/svg+xml"));
    server_->on("/app", release_service::respond(200, kAppPage, "text/html"));
    server_->on("/report", release_service::respond(204, ""));

    installed_ =
        lay_out_app_folder(home().work() / "prefix/lib/dovra", DOVRA_E2E_UPDATE_OLD) / "dovra";
    make_release();
  }

  void TearDown() override {
    ShellTest::TearDown();
    for (pid_t pid : strays_) {
      ::kill(pid, SIGTERM);
      harness::end_processes({pid}, 5s);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Release 0.1.2, made from an application folder of the 0.1.2 build as a publisher does.
  void make_release() {
    const fs::path stage = lay_out_app_folder(home().work() / "stage/dovra", DOVRA_E2E_UPDATE_NEW);
    const fs::path out = home().work() / "release";
    harness::Environment environment = environment_for_tools();
    auto made = harness::run_command(
        {DOVRA_E2E_RELEASE_SCRIPT, "--app-dir", stage.string(), "--version", "0.1.2",
         "--secret-key", (fs::path(DOVRA_E2E_UPDATE_KEYS) / "key.sec").string(), "--base-url",
         service_origin() + "/releases", "--out", out.string()},
        environment, 60s);
    ASSERT_TRUE(made.ok()) << made.error().message;
    ASSERT_EQ(made->exit_status, 0) << made->output;
    server_->on(kReleasePath, release_service::respond(200, file_text(out / "latest.json")));
    server_->on(
        "/releases/dovra-0.1.2.tar.gz",
        release_service::respond(200, file_text(out / "dovra-0.1.2.tar.gz"), "application/gzip"));
  }

  harness::Environment environment_for_tools() const {
    harness::Environment environment = this->environment();
    environment.set("DOVRA_RELEASE_MANIFEST", DOVRA_E2E_RELEASE_MANIFEST);
    return environment;
  }

  std::size_t release_checks() const {
    const auto requests = server_->requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [](const auto& request) { return request.target == kReleasePath; }));
  }

  bool saw_request(const std::string& target) const {
    const auto requests = server_->requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const auto& request) { return request.target == target; });
  }

  bool logged(std::string_view text) const {
    const auto lines = shell_output();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }

  // The restart dialogs on the display.
  std::vector<WindowId> dialogs() const {
    auto found = harness::run_command(
        {"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kDialogTitle + "$"},
        environment());
    std::vector<WindowId> windows;
    if (!found.ok()) return windows;
    std::istringstream lines(found->output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) windows.push_back(std::stoul(line));
    }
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
    EXPECT_EQ(file_text(installed_), file_text(DOVRA_E2E_UPDATE_NEW))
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

  // The process now running the installed program (the relaunched shell).
  std::optional<pid_t> relaunched_shell() const {
    for (pid_t pid : harness::descendants_of(::getpid())) {
      std::error_code error;
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (!error && exe == installed_) return pid;
    }
    return std::nullopt;
  }

  std::optional<release_service::TestAuthority> authority_;
  std::optional<release_service::HttpsServer> server_;
  fs::path installed_;
  std::vector<pid_t> strays_;
};

TEST_F(UpdateTest, InstallsTheReleaseAndAfterLaterAsksNoMore) {
  ASSERT_TRUE(launch_program(installed_).ok());
  const std::optional<WindowId> dialog = expect_update_installed();
  ASSERT_TRUE(dialog.has_value());

  // Escape answers with the cancel button, "Later".
  ASSERT_TRUE(press(*dialog, "Escape").ok());
  ASSERT_TRUE(wait_until([&] { return dialogs().empty(); }, kShortTimeout))
      << "the dialog stayed after Later";

  // Two more passes find 0.1.2 again; installed and waiting, it asks nothing.
  const std::size_t checks = release_checks();
  ASSERT_TRUE(wait_until([&] { return release_checks() >= checks + 2; }, kUpdateTimeout, 200ms))
      << "the update cycle stopped after Later";
  EXPECT_TRUE(dialogs().empty()) << "a later pass asked again";
  EXPECT_FALSE(wait_for_shell_exit(0ms).has_value()) << "Later ended the shell";
  const auto lines = shell_output();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("downloaded Dovra") != std::string::npos;
                          }),
            1)
      << "a later pass downloaded the release again";
}

TEST_F(UpdateTest, RestartNowBringsUpTheNewShell) {
  ASSERT_TRUE(launch_program(installed_).ok());
  // The app page of the old shell, over HTTPS from the test authority.
  ASSERT_TRUE(wait_until([&] { return saw_request("/report?version=0.1.1"); }, kPageTimeout, 200ms))
      << "the 0.1.1 shell's app page never reported";
  const std::optional<WindowId> dialog = expect_update_installed();
  ASSERT_TRUE(dialog.has_value());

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
  EXPECT_TRUE(wait_until([&] { return saw_request("/report?version=0.1.2"); }, kPageTimeout, 200ms))
      << "the relaunched shell's pages did not see version 0.1.2";
}

TEST_F(UpdateTest, AUserWhoQuitsBeforeTheFirstCheckCausesNoRequest) {
  const fs::path late =
      lay_out_app_folder(home().work() / "late/lib/dovra", DOVRA_E2E_UPDATE_LATE) / "dovra";
  ASSERT_TRUE(launch_program(late).ok());
  ASSERT_TRUE(wait_until([&] { return saw_request("/report?version=0.1.1"); }, kPageTimeout, 200ms))
      << "the shell's app page never reported";
  stop_shell();
  EXPECT_EQ(release_checks(), 0u) << "the shell asked for a release before its first delay";
}

}  // namespace
}  // namespace dovra::e2e
