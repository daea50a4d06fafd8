// The log file: whatever sits at its path, the shell starts, leaves it alone and says so once;
// records stay one line each, whatever a link puts in them.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

// A link that tries to add a line of its own to the log.
constexpr const char* kForgingLink =
    "dovra://open?path=/settings\n[2025-03-01][08:05:09][dovra::updates][INFO] installed Dovra 9.9";

class LogFileTest : public ShellTest {
 protected:
  std::filesystem::path log_file() const {
    return home().state() / "com.dovra.desktop" / "Dovra.log";
  }

  // Starts the shell with the forging link and waits until its main window shows the app
  // and the link has been logged.
  void run_shell_with_forging_link() {
    ASSERT_TRUE(launch_shell({kForgingLink}).ok());
    ASSERT_TRUE(wait_for_window_count(1).has_value()) << "no window: the shell is stuck";
    ASSERT_TRUE(wait_for_app_page().has_value());
    ASSERT_TRUE(wait_until(
        [&] { return harness::count_lines_with(shell_output(), "ignored deep link") > 0; },
        kShortTimeout));
  }

  // One line on standard error about the log file, and the link's text kept on its own line.
  void expect_told_once_and_no_forged_line() const {
    const auto output = shell_output();
    EXPECT_EQ(harness::count_lines_with(output, "[dovra::log] log file "), 1u);
    EXPECT_EQ(harness::count_lines_with(output, "skipped: "), 1u);
    EXPECT_EQ(harness::count_lines_with(output, "ignored deep link dovra://open?path=/settings"),
              1u);
    EXPECT_EQ(std::count_if(output.begin(), output.end(),
                            [](const auto& line) { return line.starts_with("[2025-03-01]"); }),
              0)
        << "the link forged a record";
  }
};

// Before, the shell blocked for ever in opening the FIFO, before any window.
TEST_F(LogFileTest, AFifoAtTheLogPathIsSkippedAndTheShellStarts) {
  std::filesystem::create_directories(log_file().parent_path());
  ASSERT_EQ(::mkfifo(log_file().c_str(), 0600), 0);
  run_shell_with_forging_link();
  expect_told_once_and_no_forged_line();
  struct stat status {};
  ASSERT_EQ(::lstat(log_file().c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Before, the shell appended through the symlink, with text the link chose.
TEST_F(LogFileTest, ASymlinkAtTheLogPathIsNotFollowed) {
  const auto target = home().home() / ".bashrc";
  std::ofstream(target) << "untouched\n";
  std::filesystem::create_directories(log_file().parent_path());
  std::filesystem::create_symlink(target, log_file());
  run_shell_with_forging_link();
  expect_told_once_and_no_forged_line();
  EXPECT_TRUE(std::filesystem::is_symlink(log_file()));
  EXPECT_EQ(harness::read_file(target), "untouched\n");
}

TEST_F(LogFileTest, AnUnknownDovraLogValueIsToldOnceInTheLogAndInfoIsKept) {
  environment().set("DOVRA_LOG", "loud");
  run_shell_with_forging_link();
  const auto output = shell_output();
  EXPECT_EQ(
      harness::count_lines_with(output, "[dovra::log][WARN] DOVRA_LOG=loud is not a log level"),
      1u);
  const std::string file = harness::read_file(log_file());
  EXPECT_NE(file.find("[dovra::log][WARN] DOVRA_LOG=loud is not a log level"), std::string::npos);
  EXPECT_NE(file.find("ignored deep link"), std::string::npos) << file;
}

}  // namespace
}  // namespace dovra::e2e
