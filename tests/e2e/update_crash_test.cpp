// An update killed at each of its steps, as a crash or a user's kill -9 would: the real shell
// 0.1.1 installed with `cmake --install` into a prefix, updating to a signed 0.1.2 served over
// HTTPS, and its real update helper, a test build that stops itself at the step named by
// DOVRA_UPDATE_HELPER_PAUSE. The shell and the helper are killed there; then
// <prefix>/bin/dovra must start, from a complete folder, and leave no staging folder behind.
// Also: staging ignores TMPDIR, so a tmpfs there changes nothing.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"
#include "tests/e2e/harness/installed_shell.hpp"
#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/update_release_tools.hpp"
#include "tests/harness/process_tree.hpp"
#include "tests/harness/run_command.hpp"
#include "tests/release_service/https_server.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint16_t kUpdatePort = DOVRA_E2E_UPDATE_PORT;
constexpr const char* kReleasePath = "/api/desktop/releases/latest";
constexpr const char* kArchivePath = "/releases/dovra-0.1.2.tar.gz";
constexpr auto kUpdateTimeout = 60s;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kAppPage = "<!doctype html><html><body><p>app</p></body></html>";
constexpr const char* kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";

class UpdateCrashFixture : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    // The helper outlives the killed shell; then it is ours to kill and reap.
    ASSERT_TRUE(harness::adopt_orphaned_descendants().ok());
    const fs::path keys = DOVRA_E2E_UPDATE_KEYS;
    authority_.emplace(
        release_service::TestAuthority::from_files(keys / "ca.pem", keys / "ca.key"));
    server_.emplace(authority_->issue({"DNS:localhost", "IP:127.0.0.1"}), kUpdatePort);
    server_->on("/icon.svg", release_service::respond(200, kIcon, "image/svg+xml"));
    server_->on("/app", release_service::respond(200, kAppPage, "text/html"));
    prefix_ = home().work() / "prefix";
    ASSERT_NO_FATAL_FAILURE(install_into(prefix_, DOVRA_E2E_UPDATE_OLD));
    ASSERT_NO_FATAL_FAILURE(make_release());
  }

  void TearDown() override {
    for (pid_t pid : helpers()) ::kill(pid, SIGKILL);
    ShellTest::TearDown();
  }

  void install_into(const fs::path& prefix, const fs::path& shell) {
    auto installed = install_test_shell(update_test_release_tools(), prefix, shell, environment());
    ASSERT_TRUE(installed.ok()) << installed.error().message;
  }

  void make_release() {
    const fs::path out = home().work() / "release";
    auto made = make_test_release(update_test_release_tools(), DOVRA_E2E_UPDATE_NEW, "0.1.2",
                                  "https://localhost:" + std::to_string(kUpdatePort) + "/releases",
                                  home().work() / "stage", out, environment());
    ASSERT_TRUE(made.ok()) << made.error().message;
    archive_ = file_text(out / "dovra-0.1.2.tar.gz");
    server_->on(kReleasePath, release_service::respond(200, file_text(out / "latest.json")));
    server_->on(kArchivePath, release_service::respond(200, archive_, "application/gzip"));
  }

  // The staging folders beside the application folder.
  std::vector<std::string> staging_folders() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(prefix_ / "lib")) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".dovra-update-")) names.push_back(name);
    }
    return names;
  }

  // Running update helpers started from the installation, wherever their folder now lies.
  std::vector<pid_t> helpers() const {
    std::vector<pid_t> found;
    for (pid_t pid : harness::descendants_of(::getpid())) {
      std::error_code error;
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (!error && exe.filename() == "dovra-update-helper" &&
          exe.string().starts_with(prefix_.string())) {
        found.push_back(pid);
      }
    }
    return found;
  }

  static bool stopped(pid_t pid) {
    const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
  }

  bool logged(std::string_view text) const {
    const auto lines = shell_output();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.find(text) != std::string::npos; });
  }

  std::size_t requests_for(std::string_view target) const {
    const auto requests = server_->requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const auto& request) { return request.target == target; }));
  }

  fs::path program() const { return prefix_ / "lib/dovra/dovra"; }

  std::optional<release_service::TestAuthority> authority_;
  std::optional<release_service::HttpsServer> server_;
  fs::path prefix_;
  std::string archive_;
};

struct CrashStep {
  const char* name;  // the helper's pause point, or "download" for the shell mid-download
  bool installed;    // whether the new version is in place afterwards
};

void PrintTo(const CrashStep& step, std::ostream* out) { *out << step.name; }

class UpdateCrashTest : public UpdateCrashFixture,
                        public ::testing::WithParamInterface<CrashStep> {};

TEST_P(UpdateCrashTest, KilledThereTheInstalledShellStartsAndLeavesNoStagingFolder) {
  const CrashStep step = GetParam();
  const bool in_download = std::string_view(step.name) == "download";
  if (in_download) {
    // Half the archive, then nothing: the shell is killed while it waits for the rest.
    const std::string archive = archive_;
    server_->on(kArchivePath, [archive](const release_service::HttpRequest&,
                                        release_service::Connection& connection) {
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\n"
          "Content-Length: " +
          std::to_string(archive.size()) + "\r\nConnection: close\r\n\r\n";
      if (connection.send(head) && connection.send(archive.substr(0, archive.size() / 2))) {
        connection.pause(120s);
      }
    });
  } else {
    environment().set("DOVRA_UPDATE_HELPER_PAUSE", step.name);
  }
  ASSERT_TRUE(launch_program(prefix_ / "bin/dovra").ok());

  std::vector<pid_t> helper;
  if (in_download) {
    ASSERT_TRUE(wait_until([&] { return requests_for(kArchivePath) > 0; }, kUpdateTimeout, 100ms))
        << "the shell never asked for the archive";
    std::this_thread::sleep_for(500ms);
  } else {
    ASSERT_TRUE(wait_until(
        [&] {
          helper = helpers();
          return helper.size() == 1 && stopped(helper.front());
        },
        kUpdateTimeout, 100ms))
        << "the update helper never stopped at " << step.name;
  }
  for (pid_t pid : helper) ::kill(pid, SIGKILL);
  kill_shell();
  for (pid_t pid : helper) ::waitpid(pid, nullptr, 0);
  if (std::string_view(step.name) != "download" && std::string_view(step.name) != "verified") {
    EXPECT_FALSE(staging_folders().empty()) << "the step left nothing to clean up";
  }

  // The next start finds no newer release, so nothing new is staged while it is checked.
  server_->on(kReleasePath, release_service::respond(204, ""));
  environment().unset("DOVRA_UPDATE_HELPER_PAUSE");
  ASSERT_TRUE(launch_program(prefix_ / "bin/dovra").ok());
  ASSERT_TRUE(wait_for_window_count(1).has_value()) << "the installed shell did not start";
  EXPECT_TRUE(staging_folders().empty()) << "a staging folder stayed after the start";
  EXPECT_EQ(file_text(program()),
            file_text(step.installed ? DOVRA_E2E_UPDATE_NEW : DOVRA_E2E_UPDATE_OLD));
  EXPECT_TRUE(fs::exists(prefix_ / "lib/dovra/.dovra-app"));
  EXPECT_TRUE(fs::exists(prefix_ / "lib/dovra/dovra-update-helper"));
  EXPECT_TRUE(quit_shell().ok());
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateCrashTest,
                         ::testing::Values(CrashStep{"download", false},
                                           CrashStep{"verified", false}, CrashStep{"staged", false},
                                           CrashStep{"unpacked", false},
                                           CrashStep{"exchanged", true}),
                         [](const auto& test) { return std::string(test.param.name); });

using UpdateStagingTest = UpdateCrashFixture;

// Where /tmp is a tmpfs, as on many distributions, the update still installs: staging lies
// beside the application folder.
TEST_F(UpdateStagingTest, AnUpdateWithTmpdirOnATmpfsInstalls) {
  if (file_text("/proc/mounts").find(" /dev/shm tmpfs ") == std::string::npos) {
    GTEST_SKIP() << "/dev/shm is not a tmpfs here";
  }
  auto temp = dovra::fs::make_private_folder("/dev/shm", "dovra-e2e-tmpdir-");
  ASSERT_TRUE(temp.ok()) << temp.error().message;
  environment().set("TMPDIR", temp->string());
  ASSERT_TRUE(launch_program(prefix_ / "bin/dovra").ok());
  const bool installed =
      wait_until([&] { return file_text(program()) == file_text(DOVRA_E2E_UPDATE_NEW); },
                 kUpdateTimeout, 200ms);
  const auto left_in_temp = fs::is_empty(*temp);
  (void)dovra::fs::remove_tree(*temp);
  ASSERT_TRUE(installed) << "the update was not installed";
  EXPECT_TRUE(logged("downloaded Dovra 0.1.2"));
  EXPECT_FALSE(logged("update check failed"));
  EXPECT_TRUE(left_in_temp) << "the update used TMPDIR";
  EXPECT_TRUE(wait_until([&] { return staging_folders().empty(); }, kShortTimeout));
}

}  // namespace
}  // namespace dovra::e2e
