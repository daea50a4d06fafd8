// The harness checked on its own, without the shell: if these fail, an end-to-end failure says
// nothing about the shell.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/e2e/harness/desktop.hpp"
#include "tests/e2e/harness/file_manager_stand_in.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/harness/xdg_open_recorder.hpp"
#include "tests/e2e/painted_window.hpp"
#include "tests/harness/process_tree.hpp"
#include "tests/harness/run_command.hpp"
#include "tests/harness/session_bus.hpp"
#include "tests/harness/temp_home.hpp"
#include "tests/harness/virtual_display.hpp"

namespace dovra::e2e {
namespace {

using namespace std::chrono_literals;

// Gives each test a home of its own and an environment that points to it. Displays and buses are
// started by the tests that need them, which add the address to the environment themselves.
class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<harness::TempHome> home = harness::TempHome::create();
    ASSERT_TRUE(home.ok()) << home.error().message;
    home_.emplace(std::move(home).value());
    home_->apply_to(environment_);
    // The inherited environment may carry the address of the session bus the tests were started
    // under; a test that wants a bus has to set its own.
    environment_.unset("DBUS_SESSION_BUS_ADDRESS");
  }

  std::optional<harness::TempHome> home_;
  harness::Environment environment_ = harness::Environment::inherited();
};

TEST_F(HarnessTest, FindsClicksAndReadsAWindowOfAProcess) {
  Result<harness::VirtualDisplay> display = harness::VirtualDisplay::start();
  ASSERT_TRUE(display.ok()) << display.error().message;
  environment_.set("DISPLAY", display->name());
  const Desktop desktop(environment_);

  // This process opens the window itself, which is why the search below goes by getpid().
  PaintedWindow window(display->name());
  ASSERT_TRUE(window.open());
  // X does not keep what is drawn before a window is on screen, so the snapshot has to wait for
  // the painting that follows the exposure.
  ASSERT_TRUE(window.paint_when_exposed()) << "the window was never exposed";

  // The whole list is compared: a second visible window of this process would fail here too.
  EXPECT_EQ(desktop.visible_windows_of(::getpid()), std::vector<WindowId>{window.id()});

  // The button is where the window painted it.
  const Point button{349, 216};
  const Result<Snapshot> snapshot = desktop.snapshot(window.id());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  EXPECT_EQ(snapshot->width, 640);
  // One sample near the window's corner and one 44 pixels left of and 11 above the click point.
  // Two different colours show that the pixels come from the right places and not from a plain
  // fill.
  EXPECT_EQ(snapshot->at(2, 2), 0xfafafau);
  EXPECT_EQ(snapshot->at(305, 205), 0x18181bu);

  ASSERT_TRUE(desktop.click(window.id(), button).ok());
  const std::optional<Point> pressed = window.next_button_press();
  ASSERT_TRUE(pressed.has_value()) << "the click never arrived";
  EXPECT_EQ(pressed->x, button.x);
  EXPECT_EQ(pressed->y, button.y);
}

TEST_F(HarnessTest, TheStandInFileManagerRecordsShowItemsOnThePrivateBus) {
  Result<harness::SessionBus> bus = harness::SessionBus::start(environment_);
  ASSERT_TRUE(bus.ok()) << bus.error().message;
  environment_.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
  Result<FileManagerStandIn> file_manager = FileManagerStandIn::start(environment_, home_->work());
  ASSERT_TRUE(file_manager.ok()) << file_manager.error().message;

  const Result<harness::CommandOutput> call = harness::run_command(
      {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
       "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
       "['file:///tmp/a%20b.pdf', 'file:///tmp/c.pdf']", "startup"},
      environment_);
  ASSERT_TRUE(call.ok()) << call.error().message;
  EXPECT_EQ(call->exit_status, 0) << call->output;

  // One call with two URIs gives two entries in the order sent, and the %20 stays encoded. gdbus
  // returns after the reply, so there is no wait here.
  EXPECT_EQ(file_manager->requests(), (std::vector<std::string>{"ShowItems file:///tmp/a%20b.pdf",
                                                                "ShowItems file:///tmp/c.pdf"}));
}

TEST_F(HarnessTest, TheXdgOpenRecorderIsFoundOnPathRecordsAndExitsAsTold) {
  Result<XdgOpenRecorder> recorder = XdgOpenRecorder::install(home_->bin(), home_->work());
  ASSERT_TRUE(recorder.ok()) << recorder.error().message;
  // Looked up on the PATH the shell gets, as the shell would.
  const std::string path = environment_.get("PATH").value_or("");
  const Result<harness::CommandOutput> lookup =
      harness::run_command({"sh", "-c", "command -v xdg-open"}, environment_);
  ASSERT_TRUE(lookup.ok());
  // Equality with the path in the temporary bin folder shows that this folder comes before one
  // that holds a real xdg-open.
  EXPECT_EQ(lookup->output, (home_->bin() / "xdg-open").string() + "\n") << path;

  const Result<harness::CommandOutput> first =
      harness::run_command({"xdg-open", "https://example.com/a b"}, environment_);
  // Set between the two calls: the first must exit with the default 0, the second with 3.
  ASSERT_TRUE(recorder->set_exit_status(3).ok());
  const Result<harness::CommandOutput> second =
      harness::run_command({"sh", "-c", "xdg-open x y"}, environment_);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->exit_status, 0);
  EXPECT_EQ(second->exit_status, 3);
  // The space in the first call sits inside one argument and stays a space; the second call had
  // two arguments, so a tab stands between x and y.
  EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"https://example.com/a b", "x\ty"}));
}

TEST_F(HarnessTest, StoppingAProcessThatIgnoresTermFallsBackToKill) {
  // Found on the PATH this process has; the xdg-open recorder is not involved here.
  Result<harness::ChildProcess> stubborn = harness::ChildProcess::launch(harness::LaunchOptions{
      .argv = {"sh", "-c", "trap '' TERM; while :; do sleep 1; done"},
      .environment = environment_,
      .output = {},
      .descriptor_3 = std::nullopt,
  });
  ASSERT_TRUE(stubborn.ok()) << stubborn.error().message;
  ASSERT_TRUE(stubborn->running());
  // The loop never ends by itself and TERM is ignored, so after the 200 ms only KILL can make the
  // check below pass.
  stubborn->stop(200ms);
  EXPECT_FALSE(stubborn->running());
}

TEST_F(HarnessTest, StoppingWithDescendantsEndsWhatTheProcessStarted) {
  // The grandchild ignores TERM and outlives its parent, as a stuck web-engine process would.
  ASSERT_TRUE(harness::adopt_orphaned_descendants().ok());
  // The outer sh starts the inner one in the background and waits for it. TERM ends the outer one
  // alone, so the inner one is left for stop_descendants to deal with.
  Result<harness::ChildProcess> parent = harness::ChildProcess::launch(harness::LaunchOptions{
      .argv = {"sh", "-c", "sh -c \"trap '' TERM; while :; do sleep 1; done\" & wait"},
      .environment = environment_,
      .stop_descendants = true,
  });
  ASSERT_TRUE(parent.ok()) << parent.error().message;
  // Collected while the parent still runs: once it has ended, its children have another parent and
  // can't be found from its pid. The wait is there because the inner sh takes a moment to appear.
  std::vector<pid_t> started;
  ASSERT_TRUE(wait_until(
      [&] {
        started = harness::descendants_of(parent->pid());
        return !started.empty();
      },
      10s));

  parent->stop(200ms);
  for (const pid_t pid : started) {
    // Signal 0 sends nothing and only asks whether the pid exists. An ended process that has not
    // been reaped still exists in that sense, so this asks for both the end and the reaping.
    EXPECT_FALSE(::kill(pid, 0) == 0) << "process " << pid << " is still there";
  }
}

}  // namespace
}  // namespace dovra::e2e
