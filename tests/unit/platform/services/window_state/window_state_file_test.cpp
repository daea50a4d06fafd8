#include "platform/services/window_state/window_state_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/services/window_state/state_file_format.hpp"

namespace dovra::platform::window_state {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("dovra-window-state-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    file_ = folder_ / "com.dovra.desktop" / ".window-state.json";
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::vector<std::string> names_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
  fs::path file_;
  const SavedStates old_states_{{"main", SavedWindowState{.width = 800, .height = 600}}};
  const SavedStates new_states_{{"main", SavedWindowState{.width = 1024, .height = 768}}};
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

TEST_F(WindowStateFile, SaveCreatesTheFolderAndLoadReadsItBack) {
  ASSERT_TRUE(save_window_states(file_, old_states_).ok());
  EXPECT_EQ(read_file(file_), encode_state_file(old_states_));
  ASSERT_TRUE(save_window_states(file_, new_states_).ok());
  auto loaded = load_window_states(file_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, new_states_);
  EXPECT_EQ(names_in_folder(), std::vector<std::string>{".window-state.json"});
}

TEST_F(WindowStateFile, MissingFileIsEmptyAndABadOneIsAnError) {
  auto missing = load_window_states(file_);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());

  fs::create_directories(file_.parent_path());
  write_file(file_, "{\"main\": [1, 2");
  EXPECT_FALSE(load_window_states(file_).ok());

  // Past the cap, even when the text would parse.
  write_file(file_, "{}" + std::string(kMaxStateFileBytes, ' '));
  EXPECT_FALSE(load_window_states(file_).ok());

  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_FALSE(load_window_states(file_).ok());

  // A pipe would block a plain reader for ever.
  fs::remove(file_);
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_FALSE(load_window_states(file_).ok());
}

TEST_F(WindowStateFile, CrashBeforeTheRenameLeavesTheOldFile) {
  ASSERT_TRUE(save_window_states(file_, old_states_).ok());
  const std::string old_bytes = read_file(file_);
  const std::string new_bytes = encode_state_file(new_states_);

  EXPECT_EXIT(
      {
        (void)save_window_states(file_, new_states_, [&](const fs::path& temporary) {
          // The new bytes are complete on disk under another name; the target is untouched.
          const bool as_expected = temporary.parent_path() == file_.parent_path() &&
                                   temporary.filename() != file_.filename() &&
                                   read_file(temporary) == new_bytes &&
                                   read_file(file_) == old_bytes;
          ::_exit(as_expected ? 7 : 1);
        });
        ::_exit(2);
      },
      ::testing::ExitedWithCode(7), "");

  EXPECT_EQ(read_file(file_), old_bytes);
  auto loaded = load_window_states(file_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, old_states_);

  // The next save still works beside the stray temporary.
  ASSERT_TRUE(save_window_states(file_, new_states_).ok());
  EXPECT_EQ(read_file(file_), new_bytes);
}

TEST_F(WindowStateFile, SaveFailsCleanlyWhenTheFolderCannotBeMade) {
  fs::create_directories(folder_);
  write_file(folder_ / "com.dovra.desktop", "a file where the folder should be");
  EXPECT_FALSE(save_window_states(file_, new_states_).ok());
}

}  // namespace
}  // namespace dovra::platform::window_state
