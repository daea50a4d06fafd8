// The shell on a Wayland desktop, under a headless compositor: the service comes up, and the
// remembered main window gets its size and maximized state back while the compositor keeps
// the say over where windows go.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

namespace fs = std::filesystem;
using harness::read_file;

constexpr const char* kSocket = "wayland-dovra";

class WaylandTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    auto started = harness::ChildProcess::launch(harness::LaunchOptions{
        .argv = {"weston", "--backend=headless-backend.so", std::string("--socket=") + kSocket,
                 "--width=1600", "--height=1000", "--idle-time=0", "--no-config"},
        .environment = environment(),
        .output = home().work() / "weston.log",
        .descriptor_3 = std::nullopt,
        .stop_descendants = true,
    });
    if (!started) GTEST_SKIP() << "weston cannot start: " << started.error().message;
    compositor_.emplace(std::move(started).value());
    ASSERT_TRUE(wait_until([&] { return fs::exists(home().runtime() / kSocket); }, kShortTimeout))
        << "weston did not open its socket:\n"
        << read_file(home().work() / "weston.log");
    // Only the compositor: no X display to fall back to.
    environment().unset("DISPLAY");
    environment().set("WAYLAND_DISPLAY", kSocket);
    environment().set("GDK_BACKEND", "wayland");
  }

  void TearDown() override {
    ShellTest::TearDown();
    compositor_.reset();
  }

  fs::path state_file() const {
    return home().config() / "com.dovra.desktop" / ".window-state.json";
  }

  void write_state(int width, int height, bool maximized) {
    nlohmann::ordered_json main;
    main["width"] = width;
    main["height"] = height;
    main["x"] = 300;
    main["y"] = 200;
    main["prev_x"] = 280;
    main["prev_y"] = 180;
    main["maximized"] = maximized;
    main["visible"] = true;
    main["decorated"] = true;
    main["fullscreen"] = false;
    fs::create_directories(state_file().parent_path());
    std::ofstream(state_file(), std::ios::binary) << nlohmann::ordered_json{{"main", main}}.dump(2);
  }

  nlohmann::json read_state() {
    auto file = nlohmann::json::parse(read_file(state_file()), nullptr, false);
    if (!file.is_object() || !file.contains("main")) return {};
    return file["main"];
  }

  // The app page's width in its window, as the page itself sees it.
  int page_width() {
    const std::size_t from = report_count();
    service().queue_action("view");
    auto report = service().record().wait_for_page_report("view", kPageTimeout, from);
    return report ? report->body.value("width", 0) : 0;
  }

  std::optional<harness::ChildProcess> compositor_;
};

TEST_F(WaylandTest, TheServiceComesUpAndTheWindowKeepsItsSizeWhileTheCompositorPlacesIt) {
  write_state(900, 600, false);
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page()) << "the app page never reported";
  EXPECT_EQ(page_width(), 900);
  ASSERT_TRUE(quit_shell());

  const auto saved = read_state();
  EXPECT_EQ(saved.value("width", 0), 900);
  EXPECT_EQ(saved.value("height", 0), 600);
  // No place can be read here; the one saved on another desktop is kept for it.
  EXPECT_EQ(saved.value("x", 0), 300);
  EXPECT_EQ(saved.value("y", 0), 200);
  EXPECT_FALSE(saved.value("maximized", true));
}

TEST_F(WaylandTest, AMaximizedWindowComesBackMaximizedOverItsNormalSize) {
  write_state(900, 600, true);
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page()) << "the app page never reported";
  EXPECT_TRUE(wait_until([&] { return page_width() > 900; }, kShortTimeout))
      << "the window was not maximized";
  ASSERT_TRUE(quit_shell());

  const auto saved = read_state();
  EXPECT_TRUE(saved.value("maximized", false));
  EXPECT_EQ(saved.value("width", 0), 900);
  EXPECT_EQ(saved.value("height", 0), 600);
}

}  // namespace
}  // namespace dovra::e2e
