/*
 * Runs the window state service inside a real application on the headless backend and checks the
 * state file from one run to the next. start() builds the application with a log and the service,
 * open() builds a window that the service restores before it is shown, the backend's user_ calls
 * play the user, and quit() runs the exit hooks that write the file. A test that needs saved state
 * writes the file before start(), which is when the service loads it. Results are read from the
 * file, the service's states and the backend's list of operations.
 */
#include "platform/services/window_state/window_state_service.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/builtin_config.hpp"
#include "platform/application.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/services/window_state/state_file_format.hpp"

namespace dovra::platform::window_state {
namespace {

namespace fs = std::filesystem;
using headless::HeadlessBackend;

// All six geometry values differ, so a mix-up of width, height, current and previous position
// shows in a comparison.
const SavedWindowState kNormal{.width = 900,
                               .height = 700,
                               .x = 120,
                               .y = 80,
                               .prev_x = 110,
                               .prev_y = 70,
                               .maximized = false,
                               .visible = true,
                               .decorated = true,
                               .fullscreen = false};

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The real service on the headless platform, in a configuration folder of its own. The
// shell's run ends when it has nothing left to do, which runs the exit hooks.
class WindowStateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dovra-window-state-XXXXXX").string();
    // mkdtemp replaces the X characters in place and creates the folder, so the string has to be
    // writable and holds the final path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    config_home_ = pattern;
  }
  void TearDown() override {
    // The application is destroyed before its folder is removed. The error code overload keeps a
    // failed removal from throwing out of the teardown.
    application_.reset();
    std::error_code ignored;
    fs::remove_all(config_home_, ignored);
  }

  fs::path state_file() const { return config_home_ / "com.dovra.desktop" / ".window-state.json"; }

  void write_state_file(const std::string& text) {
    fs::create_directories(state_file().parent_path());
    std::ofstream(state_file(), std::ios::binary) << text;
  }

  // Starts the application; `prepare` may set up the backend first.
  void start(const std::function<void(HeadlessBackend&)>& prepare = {}) {
    auto backend = std::make_unique<HeadlessBackend>();
    // Ownership goes to the builder below, so this plain pointer is what the tests drive the
    // platform with. It is set anew by each start() and must not be used after
    // application_.reset().
    backend_ = backend.get();
    if (prepare) prepare(*backend_);
    ApplicationBuilder builder(std::move(backend));
    // The service sees an environment holding XDG_CONFIG_HOME alone. The folder is captured by
    // value, so the lookup does not depend on the fixture.
    service_ = std::make_shared<WindowStateService>(
        main_window_settings(), [home = config_home_](std::string_view name) {
          return name == "XDG_CONFIG_HOME" ? std::optional<std::string>(home.string())
                                           : std::nullopt;
        });
    builder.register_service(log_).register_service(service_);
    auto built = builder.build(
        std::make_shared<const config::BuiltinConfig>(config::BuiltinConfig::create().value()));
    ASSERT_TRUE(built.ok() && built->application);
    application_.emplace(std::move(*built->application));
  }

  Window open(const std::string& label = "main") {
    auto window = application_->handle().build_window(
        WindowDescription{.label = label, .url = BuiltinPage{"index.html"}});
    EXPECT_TRUE(window.ok());
    return *window;
  }

  // Quits: the exit hooks run and the file is written.
  void quit() {
    ASSERT_TRUE(application_->run([](AppHandle&, RunEvent&) {}).ok());
  }

  SavedStates saved_file() {
    auto decoded = decode_state_file(read(state_file()));
    // A file that cannot be decoded fails the test with its text shown and yields an empty map, on
    // which at() throws.
    EXPECT_TRUE(decoded) << read(state_file());
    return decoded.value_or(SavedStates{});
  }

  // The backend's operations after the build of `label`.
  std::vector<std::string> operations_after_build(const std::string& label) const {
    // The first build of the label is enough, because each start() brings a new backend with its
    // own list. A label never built gives an empty result.
    auto all = backend_->operations();
    auto build = std::find(all.begin(), all.end(), "build " + label);
    return {build == all.end() ? all.end() : build + 1, all.end()};
  }

  fs::path config_home_;
  std::shared_ptr<headless::RecordingLog> log_ = std::make_shared<headless::RecordingLog>();
  std::shared_ptr<WindowStateService> service_;
  HeadlessBackend* backend_ = nullptr;
  std::optional<Application> application_;
};

TEST_F(WindowStateServiceTest, FirstStartWritesTheMainWindowAtExit) {
  start();
  EXPECT_EQ(service_->file(), state_file());
  open();
  // With nothing saved there is nothing to set, so showing the window is the only operation.
  EXPECT_EQ(operations_after_build("main"), std::vector<std::string>{"show main"});
  quit();
  const auto saved = saved_file();
  ASSERT_EQ(saved.size(), 1u);
  // The headless default window: 800x600 logical at scale 1, centred on its screen.
  EXPECT_EQ(saved.at("main").width, 800u);
  EXPECT_EQ(saved.at("main").height, 600u);
  EXPECT_FALSE(saved.at("main").maximized);
  // Encoding what was decoded gives the same bytes, so the file holds nothing the decoder passes
  // over.
  EXPECT_EQ(read(state_file()), encode_state_file(saved));
}

TEST_F(WindowStateServiceTest, RestoresInOrderBeforeShowingAndIgnoresItsOwnEvents) {
  write_state_file(encode_state_file({{"main", kNormal}}));
  start();
  open();
  // set_fullscreen is called although the saved value is false, while set_maximized is left out
  // unless the saved value is true.
  EXPECT_EQ(operations_after_build("main"),
            (std::vector<std::string>{"set_decorations main", "set_outer_position main",
                                      "set_inner_size main", "set_fullscreen main", "show main"}));
  const auto window = backend_->window_state("main").value();
  EXPECT_EQ(window.outer_position, (PhysicalPosition{120, 80}));
  EXPECT_EQ(window.inner_size, (PhysicalSize{900, 700}));
  // The restore's own move did not shift the previous position.
  EXPECT_EQ(service_->saved_states().at("main"), kNormal);
}

TEST_F(WindowStateServiceTest, FollowsMovesAndResizesButNotWhileMaximizedOrMinimized) {
  write_state_file(encode_state_file({{"main", kNormal}}));
  start();
  open();
  // The place the window leaves, 120, 80, becomes the previous position and replaces the saved
  // 110, 70.
  backend_->user_move("main", {300, 200});
  backend_->user_resize("main", {1000, 750});
  auto state = service_->saved_states().at("main");
  EXPECT_EQ((PhysicalPosition{state.x, state.y}), (PhysicalPosition{300, 200}));
  EXPECT_EQ((PhysicalPosition{state.prev_x, state.prev_y}), (PhysicalPosition{120, 80}));
  EXPECT_EQ((PhysicalSize{state.width, state.height}), (PhysicalSize{1000, 750}));

  // Maximizing moves the window to the corner and makes it as large as the screen; only the
  // move is kept, so the window can come back where it was.
  backend_->user_maximize("main", true);
  state = service_->saved_states().at("main");
  EXPECT_EQ((PhysicalPosition{state.prev_x, state.prev_y}), (PhysicalPosition{300, 200}));
  EXPECT_EQ((PhysicalSize{state.width, state.height}), (PhysicalSize{1000, 750}));
  // x and y are back at 300, 200 from here on; the checks below rely on it.
  backend_->user_maximize("main", false);

  backend_->user_minimize("main");
  // Had this move counted, x and y would be 5, 5 and the window's normal place would be lost.
  backend_->user_move("main", {5, 5});
  state = service_->saved_states().at("main");
  EXPECT_EQ((PhysicalPosition{state.x, state.y}), (PhysicalPosition{300, 200}));
  quit();
  // Minimized at exit: the place and size of the normal window stay.
  state = saved_file().at("main");
  EXPECT_EQ((PhysicalPosition{state.x, state.y}), (PhysicalPosition{300, 200}));
  EXPECT_EQ((PhysicalSize{state.width, state.height}), (PhysicalSize{1000, 750}));
  EXPECT_FALSE(state.maximized);
}

TEST_F(WindowStateServiceTest, MaximizedAtExitComesBackAtThePreviousPlaceThenMaximized) {
  start();
  open();
  backend_->user_move("main", {250, 150});
  backend_->user_resize("main", {1024, 640});
  backend_->user_maximize("main", true);
  quit();
  const auto saved = saved_file().at("main");
  EXPECT_TRUE(saved.maximized);
  EXPECT_EQ((PhysicalSize{saved.width, saved.height}), (PhysicalSize{1024, 640}));
  // The maximize moved the window to the corner, so the place to return to survives only in the
  // previous position.
  EXPECT_EQ((PhysicalPosition{saved.prev_x, saved.prev_y}), (PhysicalPosition{250, 150}));

  // Ends the first run completely. The second start() makes a new service, so what it restores can
  // come only from the file.
  application_.reset();
  start();
  open();
  EXPECT_EQ(operations_after_build("main"),
            (std::vector<std::string>{"set_decorations main", "set_outer_position main",
                                      "set_inner_size main", "set_maximized main",
                                      "set_fullscreen main", "show main"}));
  const auto window = backend_->window_state("main").value();
  EXPECT_TRUE(window.maximized);
  // The size the window returns to is the saved one, and so is what is saved again.
  backend_->user_maximize("main", false);
  EXPECT_EQ(backend_->window_state("main")->inner_size, (PhysicalSize{1024, 640}));
  EXPECT_EQ(backend_->window_state("main")->outer_position, (PhysicalPosition{250, 150}));
  quit();
  EXPECT_EQ((PhysicalSize{saved_file().at("main").width, saved_file().at("main").height}),
            (PhysicalSize{1024, 640}));
}

TEST_F(WindowStateServiceTest, ChildWindowsAreNeitherRestoredNorSaved) {
  // Saved under a label that main_window_settings() does not track: the entry is loaded and
  // carried through to the exit, but not applied.
  write_state_file(encode_state_file({{"child", kNormal}}));
  start();
  open("child");
  EXPECT_EQ(operations_after_build("child"), std::vector<std::string>{"show child"});
  backend_->user_move("child", {10, 10});
  quit();
  // The entry of the file is kept as it was; no window wrote to it.
  EXPECT_EQ(saved_file(), (SavedStates{{"child", kNormal}}));
}

TEST_F(WindowStateServiceTest, AClosedWindowKeepsWhatItHadWhenItClosed) {
  start();
  open();
  backend_->user_move("main", {40, 30});
  backend_->user_close("main");
  // The window is gone before the exit hooks run, so the values below must have been recorded by
  // the time it closed.
  ASSERT_TRUE(backend_->window_state("main")->destroyed);
  quit();
  const auto saved = saved_file().at("main");
  EXPECT_EQ((PhysicalPosition{saved.x, saved.y}), (PhysicalPosition{40, 30}));
  EXPECT_EQ(saved.width, 800u);
}

TEST_F(WindowStateServiceTest, WhereWindowsCannotBePlacedTheSizeComesBackAndNotThePosition) {
  SavedWindowState saved = kNormal;
  saved.maximized = true;
  write_state_file(encode_state_file({{"main", saved}}));
  start([](HeadlessBackend& backend) { backend.set_can_position_windows(false); });
  open();
  EXPECT_EQ(operations_after_build("main"),
            (std::vector<std::string>{"set_decorations main", "set_inner_size main",
                                      "set_maximized main", "set_fullscreen main", "show main"}));
  backend_->user_maximize("main", false);
  // A placement the platform cannot report; 120, 80 from the file must outlast it.
  backend_->user_move("main", {500, 500});
  quit();
  const auto written = saved_file().at("main");
  // What the file had for the position stays; the platform reported none.
  EXPECT_EQ((PhysicalPosition{written.x, written.y}), (PhysicalPosition{saved.x, saved.y}));
  EXPECT_FALSE(written.maximized);
}

TEST_F(WindowStateServiceTest, ABrokenFileIsLoggedRestoresNothingAndIsReplacedAtExit) {
  write_state_file("{\"main\": {\"width\": 9");
  start();
  // The file is read during the build, so the warning is there before a window is opened.
  const auto records = log_->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::warn);
  EXPECT_EQ(records[0].target, "dovra::window_state");
  EXPECT_NE(records[0].message.find("the saved window state is not used: "), std::string::npos);
  open();
  EXPECT_EQ(operations_after_build("main"), std::vector<std::string>{"show main"});
  quit();
  // The file decodes again and holds one entry, so the broken text was overwritten and not kept.
  EXPECT_EQ(saved_file().size(), 1u);
}

TEST_F(WindowStateServiceTest, AFileThatCannotBeWrittenIsLoggedAndTheExitGoesOn) {
  // A folder where the file should be: the rename over it fails.
  fs::create_directories(state_file() / "in-the-way");
  start();
  open();
  // quit() asserts that run() succeeds, so a failed save may be logged but must not turn the exit
  // into an error.
  quit();
  // Other records are allowed; one error with this text is enough.
  bool logged = false;
  for (const auto& record : log_->records()) {
    logged |= record.level == LogLevel::error &&
              record.message.starts_with("the window state was not saved: ");
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace dovra::platform::window_state
