#include "platform/services/window_state/window_state_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/services/window_state/state_file_format.hpp"
#include "platform/services/window_state/window_state_store.hpp"
#include "tests/unit/platform/services/window_state/fake_tracked_window.hpp"

namespace dovra::platform::window_state {
namespace {

namespace fs = std::filesystem;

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

  static void save_at_exit(WindowStateStore& store) {
    settings::SettingsWriter writer;
    bool failed = false;
    store.save_at_exit(writer, [&](const Error&) { failed = true; });
    writer.flush();
    EXPECT_FALSE(failed);
  }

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

TEST_F(WindowStateFile, StoreRestoresFromTheFileAndWritesTheFullUpdateAtExit) {
  const SavedWindowState saved{.width = 900, .height = 700, .x = 30, .y = 20};
  fs::create_directories(file_.parent_path());
  write_file(file_, encode_state_file({{"main", saved}}));
  WindowStateStore store(file_, main_window_settings());
  EXPECT_FALSE(store.load_problem());

  auto window = std::make_shared<FakeWindow>("main");
  window->reports_to = &store.tracker();
  store.tracker().window_created(window);
  EXPECT_EQ(window->size, (PhysicalSize{900, 700}));
  window->user_resizes_to({1000, 750});
  window->user_maximizes();

  save_at_exit(store);
  auto written = load_window_states(file_);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, (SavedStates{{"main", SavedWindowState{.width = 1000,
                                                             .height = 750,
                                                             .x = 0,
                                                             .y = 0,
                                                             .prev_x = 30,
                                                             .prev_y = 20,
                                                             .maximized = true}}}));
}

TEST_F(WindowStateFile, StoreStartsEmptyFromABrokenFileAndReplacesItAtExit) {
  fs::create_directories(file_.parent_path());
  write_file(file_, "{\"main\": {\"width\": \"wide\"}}");
  WindowStateStore store(file_, main_window_settings());
  EXPECT_TRUE(store.load_problem());

  auto window = std::make_shared<FakeWindow>("main");
  store.tracker().window_created(window);
  EXPECT_TRUE(window->journal.empty());
  save_at_exit(store);
  auto written = load_window_states(file_);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->at("main").width, 640u);
}

}  // namespace
}  // namespace dovra::platform::window_state
