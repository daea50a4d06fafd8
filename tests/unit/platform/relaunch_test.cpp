/*
 * Starts a helper program as a real process, lets it restart itself and judges the outcome by the
 * lines it appended to a record file. The fixture gives each test its own record path, which goes
 * to the helper as its first argument. run_helper waits only for the process it started, so a
 * relaunched one has to be awaited through the file.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the helper with the arguments and returns its exit status.
int run_helper(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), DOVRA_RELAUNCH_HELPER);
  std::vector<char*> argv;
  // These pointers refer into the strings of arguments, so the vector must not change between here
  // and the spawn.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  // A helper ended by a signal gives -1, which no exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Relaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = std::filesystem::temp_directory_path() /
              ("dovra-relaunch-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The helper counts the run lines already in the file, so a leftover record would make it exit
    // at once without restarting.
    std::filesystem::remove(record_);
  }
  void TearDown() override { std::filesystem::remove(record_); }
  std::filesystem::path record_;
};

TEST_F(Relaunch, ARestartRunsTheExitHooksThenStartsTheProgramAgainWithTheArgumentsButNoLinks) {
  // The links of the first launch were opened then; the new program must not open them again.
  EXPECT_EQ(run_helper({record_.string(), "a", "dovra://open?path=/app/inbox", "b c",
                        "DOVRA://open?path=/x", "https://svc.example/app", "/home/dovra:x"}),
            0);
  // The new process runs on its own; wait for its record (a safety net, not a measurement).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Four lines make the full record: run 1, the log line, the exit hook and run 2.
  while (read_lines(record_).size() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(
      read_lines(record_),
      (std::vector<std::string>{"run 1 a|dovra://open?path=/app/inbox|b c|DOVRA://open?path=/x|"
                                "https://svc.example/app|/home/dovra:x",
                                "log restart triggered from a separate thread", "exit hook",
                                "run 2 a|b c|https://svc.example/app|/home/dovra:x"}));
}

TEST_F(Relaunch, AFailedRelaunchIsLoggedAndTheProcessStillEndsWithZero) {
  // No second process can start here, so the record is complete once the helper has exited.
  EXPECT_EQ(run_helper({record_.string(), "broken"}), 0);
  EXPECT_EQ(read_lines(record_),
            (std::vector<std::string>{
                "run 1 broken", "log restart triggered from a separate thread", "exit hook",
                "log failed to restart app: /nonexistent/dovra: No such file or directory"}));
}

}  // namespace
