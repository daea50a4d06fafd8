// An update killed at each of its steps, as a crash or a user's kill -9 would: the real shell
// 0.1.1 installed with `cmake --install` into a prefix, updating to a signed 0.1.2 served over
// HTTPS, and its real update helper, a test build that stops itself at the step named by
// DOVRA_UPDATE_HELPER_PAUSE. The shell and the helper are killed there; then
// <prefix>/bin/dovra must start, from a complete folder, and leave no staging folder behind.
// Also: staging ignores TMPDIR, so a tmpfs there changes nothing.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/harness/installed_shell.hpp"
#include "tests/e2e/update_fixture.hpp"
#include "tests/harness/process_tree.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UpdateCrashFixture : public UpdateFixture {
 protected:
  void TearDown() override {
    for (pid_t pid : helpers()) ::kill(pid, SIGKILL);
    UpdateFixture::TearDown();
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
    const std::string stat = harness::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
  }

  // The installed shell library: the program alone is the same in both builds.
  fs::path shell_library() const { return shell_library_of(prefix_ / "lib/dovra/dovra"); }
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
  const auto half_sent = std::make_shared<std::atomic<bool>>(false);
  if (in_download) {
    // Half the archive, then nothing: the shell is killed while it waits for the rest.
    const std::string archive = archive_;
    server_->on(kArchivePath, [archive, half_sent](const release_service::HttpRequest&,
                                                   release_service::Connection& connection) {
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\n"
          "Content-Length: " +
          std::to_string(archive.size()) + "\r\nConnection: close\r\n\r\n";
      if (connection.send(head) && connection.send(archive.substr(0, archive.size() / 2))) {
        half_sent->store(true);
        connection.pause(120s);
      }
    });
  } else {
    environment().set("DOVRA_UPDATE_HELPER_PAUSE", step.name);
  }
  ASSERT_TRUE(launch_program(prefix_ / "bin/dovra").ok());

  std::vector<pid_t> helper;
  if (in_download) {
    ASSERT_TRUE(wait_until([&] { return half_sent->load(); }, kUpdateTimeout, 20ms))
        << "the shell never got half of the archive";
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
  EXPECT_EQ(harness::read_file(shell_library()),
            harness::read_file(
                shell_library_of(step.installed ? DOVRA_E2E_UPDATE_NEW : DOVRA_E2E_UPDATE_OLD)));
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
  if (harness::read_file("/proc/mounts").find(" /dev/shm tmpfs ") == std::string::npos) {
    GTEST_SKIP() << "/dev/shm is not a tmpfs here";
  }
  auto temp = dovra::fs::make_private_folder("/dev/shm", "dovra-e2e-tmpdir-");
  ASSERT_TRUE(temp.ok()) << temp.error().message;
  environment().set("TMPDIR", temp->string());
  ASSERT_TRUE(launch_program(prefix_ / "bin/dovra").ok());
  const bool installed = wait_until(
      [&] {
        return harness::read_file(shell_library()) ==
               harness::read_file(shell_library_of(DOVRA_E2E_UPDATE_NEW));
      },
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
