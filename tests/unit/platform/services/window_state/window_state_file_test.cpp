/*
 * Checks where the window state file is looked for and how its absence and damage are told apart.
 * The path comes from the environment through a lookup function passed in, so the tests supply
 * HOME or XDG_CONFIG_HOME without touching the real environment. An absent file loads as an empty
 * set of states, a truncated one as an error.
 */
#include "platform/services/window_state/window_state_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/services/window_state/state_file_format.hpp"

namespace dovra::platform::window_state {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class WindowStateFile : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs out of each other's folder. Only leftovers are
  // removed; nothing is created, so file_ is missing until a test writes it.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("dovra-window-state-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    file_ = folder_ / "com.dovra.desktop" / ".window-state.json";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  fs::path file_;
};

TEST_F(WindowStateFile, LivesInTheConfigFolderOfTheBundle) {
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/users/u";
    return std::nullopt;
  };
  EXPECT_EQ(window_state_file_path(env, "com.dovra.desktop"),
            "/users/u/.config/com.dovra.desktop/.window-state.json");
  auto xdg = [](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return "/cfg";
    return std::nullopt;
  };
  EXPECT_EQ(window_state_file_path(xdg, "com.dovra.desktop"),
            "/cfg/com.dovra.desktop/.window-state.json");
}

TEST_F(WindowStateFile, AMissingFileIsEmptyAndBrokenContentAnError) {
  auto missing = load_window_states(file_);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());

  fs::create_directories(file_.parent_path());
  write_file(file_, "{\"main\": [1, 2");
  EXPECT_FALSE(load_window_states(file_).ok());
}

}  // namespace
}  // namespace dovra::platform::window_state
