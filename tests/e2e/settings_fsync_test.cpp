// Which thread of the real shell flushes the settings files to disk: strace records every
// fsync and fdatasync of each thread, while zoom keys are pressed and while the shell exits.
// None may come from the main (UI) thread; the settings writer's thread does them.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/page_input.hpp"
#include "tests/harness/process_tree.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

constexpr const char* kStrace = "/usr/bin/strace";

class SettingsFsyncTest : public ShellTest {
 protected:
  std::filesystem::path trace_prefix() const { return home().work() / "fsync"; }

  // The shell itself below strace (the web engine's processes are below it too).
  std::optional<pid_t> shell_process() const {
    std::error_code error;
    const auto shell = std::filesystem::canonical(DOVRA_E2E_SHELL, error);
    for (pid_t pid : harness::descendants_of(shell_pid())) {
      const auto exe =
          std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (!error && exe == shell) return pid;
    }
    return std::nullopt;
  }

  static std::set<pid_t> threads_of(pid_t process) {
    std::set<pid_t> threads;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
      threads.insert(std::stoi(entry.path().filename().string()));
    }
    return threads;
  }

  // The flushes strace saw on one thread (-ff writes a file per thread).
  std::vector<std::string> flushes_of(pid_t thread) const {
    std::vector<std::string> calls;
    std::ifstream trace(trace_prefix().string() + "." + std::to_string(thread));
    for (std::string line; std::getline(trace, line);) {
      if (line.starts_with("fsync(") || line.starts_with("fdatasync(")) calls.push_back(line);
    }
    return calls;
  }
};

TEST_F(SettingsFsyncTest, ZoomKeysAndTheExitNeverFlushOnTheMainThread) {
  ASSERT_TRUE(std::filesystem::exists(kStrace)) << "strace is missing: run scripts/bootstrap";
  ASSERT_TRUE(
      launch_program(kStrace, {"-f", "-ff", "-qq", "--seccomp-bpf", "-e", "trace=fsync,fdatasync",
                               "-e", "signal=none", "-o", trace_prefix().string(), DOVRA_E2E_SHELL})
          .ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const auto shell = shell_process();
  ASSERT_TRUE(shell) << "the shell below strace was not found";
  const pid_t main_thread = *shell;  // the main thread's id is the process id
  // The window names the shell's process, not strace's.
  std::vector<WindowId> windows;
  ASSERT_TRUE(wait_until(
      [&] {
        windows = desktop().visible_windows_of(*shell);
        return windows.size() == 1;
      },
      kPageTimeout));
  const WindowId window = windows.front();

  const auto view_settings = home().config() / "com.dovra.desktop" / "view-settings.json";
  for (int press = 0; press < 5; ++press) {
    ASSERT_TRUE(press_keys(environment(), window, {"ctrl+plus"}).ok());
  }
  ASSERT_TRUE(
      wait_until([&] { return harness::read_file(view_settings).find("2.0") != std::string::npos; },
                 kShortTimeout))
      << harness::read_file(view_settings);

  // Strace does see the flushes: the file's and its folder's, at least.
  std::size_t off_main = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        off_main = 0;
        for (pid_t thread : threads_of(*shell)) {
          if (thread != main_thread) off_main += flushes_of(thread).size();
        }
        return off_main + flushes_of(main_thread).size() >= 2;
      },
      kShortTimeout))
      << "no flush of the settings file was seen at all";
  std::cout << "5 zoom keys: " << off_main << " flushes off the main thread, "
            << flushes_of(main_thread).size() << " on it\n";
  EXPECT_EQ(flushes_of(main_thread), std::vector<std::string>{})
      << "flushed on the main thread during the zoom keys";

  // The exit writes the window state and waits for the writer, which flushes on its thread.
  ASSERT_EQ(::kill(*shell, SIGTERM), 0);
  ASSERT_TRUE(wait_for_shell_exit(kShortTimeout).has_value()) << "the shell did not end";
  EXPECT_TRUE(
      std::filesystem::exists(home().config() / "com.dovra.desktop" / ".window-state.json"));
  EXPECT_EQ(flushes_of(main_thread), std::vector<std::string>{})
      << "flushed on the main thread at exit";
}

}  // namespace
}  // namespace dovra::e2e
