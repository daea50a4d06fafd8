/*
 * Tests how a second launch hands its arguments to the shell that is already running. The relay is
 * first tested alone: launches wait until it is opened, and later ones are queued for the main
 * thread. Then whole shells run in one process and meet through a socket in a temporary folder,
 * with the second launch on its own thread because run_shell blocks until its shell ends.
 */
#include "src/main/second_launch_relay.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/services/single_instance/message.hpp"
#include "platform/services/single_instance/single_instance.hpp"
#include "src/main/startup.hpp"
#include "tests/unit/src/headless_shell.hpp"

namespace dovra::shell {
namespace {

using Arguments = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(SecondLaunchRelay, LaunchesBeforeOpenWaitAndLaterOnesGoThroughTheMainThread) {
  testing::HeadlessShell shell;
  std::vector<Arguments> handled;
  auto relay = std::make_shared<SecondLaunchRelay>(
      [&](const platform::AppHandle& app, const Arguments& arguments) {
        EXPECT_TRUE(app.is_main_thread());
        handled.push_back(arguments);
      });

  relay->receive({"dovra", "first"});
  relay->receive({"dovra", "second"});
  EXPECT_TRUE(handled.empty());
  // Opening runs the waiting launches before it returns, in the order they arrived.
  relay->open(shell.app());
  EXPECT_EQ(handled, (std::vector<Arguments>{{"dovra", "first"}, {"dovra", "second"}}));

  // After open, from the listener's thread: queued for the main thread, not run there.
  std::thread listener([&] { relay->receive({"dovra", "third"}); });
  // After the join the third launch has surely been received, so the count of 2 shows it was
  // queued and not run on the listener's thread. Nothing in this test runs the main loop, so it
  // stays queued.
  listener.join();
  EXPECT_EQ(handled.size(), 2u);
  // Opening again changes nothing.
  relay->open(shell.app());
  EXPECT_EQ(handled.size(), 2u);
}

TEST(SecondLaunchRelay, KeepsABoundedNumberOfEarlyLaunches) {
  testing::HeadlessShell shell;
  std::size_t handled = 0;
  auto relay = std::make_shared<SecondLaunchRelay>(
      [&](const platform::AppHandle&, const Arguments&) { ++handled; });
  // Ten launches more than the limit arrive before opening, and those ten are dropped. The handler
  // only counts, so the test does not fix which ones are kept.
  for (std::size_t i = 0; i < SecondLaunchRelay::kMaxWaiting + 10; ++i) relay->receive({"dovra"});
  relay->open(shell.app());
  EXPECT_EQ(handled, SecondLaunchRelay::kMaxWaiting);
}

// The whole path in one process: a running shell on the headless platform, a second launch
// with a link, through the real socket in a private runtime folder.
class SecondLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/dovra-second-launch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    runtime_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(runtime_); }

  PlatformServices services() const {
    // The folder is captured by value, so the callback does not depend on the fixture. Both shells
    // get the same answers, which is how the second finds the socket of the first; any other
    // variable reads as unset.
    return {.single_instance_environment =
                [runtime = runtime_.string()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return runtime;
      if (name == "XDG_DATA_HOME") return runtime + "/data";
      return std::nullopt;
    }};
  }
  // This has to match the name the shell gives its socket: the second launch in the test below
  // waits until this file exists.
  std::filesystem::path socket() const { return runtime_ / "com.dovra.desktop_si.sock"; }

  std::filesystem::path runtime_;
};

TEST_F(SecondLaunch, EndsWithZeroAndTheRunningShellShowsItsWindowThenOpensTheLink) {
  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  auto* running = backend.get();
  // Without this the running shell could end before the second launch reaches it; the other thread
  // ends it with request_exit instead.
  running->quit_when_idle(false);
  // Taken before the backend is moved away, so that the operations can still be read after
  // run_shell has returned.
  const auto journal = running->journal();

  // The second thread writes these three variables and this one reads them only after the join, so
  // they need no lock. The -1 tells a launch that never returned a status from one that ended with
  // 0.
  int second_status = -1;
  std::shared_ptr<const platform::headless::OperationJournal> second_journal;
  std::optional<std::string> loaded_url;
  std::thread second([&] {
    while (!std::filesystem::exists(socket())) std::this_thread::sleep_for(10ms);
    auto other = std::make_unique<platform::headless::HeadlessBackend>();
    second_journal = other->journal();
    second_status = run_shell({.arguments = {"dovra", "dovra://open?path=/app/inbox"}},
                              std::move(other), services());
    // The link's page is the last thing the running shell does for this launch.
    for (;;) {
      // The window may not exist yet, or may have loaded nothing, so both are checked on each
      // round before the URL is copied.
      auto main = running->window_state("main");
      if (main && main->loaded_url) {
        loaded_url = main->loaded_url;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    (void)running->request_exit(0);
  });
  const int status = run_shell({.arguments = {"dovra"}}, std::move(backend), services());
  second.join();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(second_status, 0);
  // The second launch has a backend of its own, and its empty journal shows that it handed over
  // its link without touching a window.
  EXPECT_TRUE(second_journal->entries().empty()) << "the second launch opened a window";
  const auto operations = journal->entries();
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "build main"), 1);
  const auto show = std::find(operations.begin() + 1, operations.end(), "show main");
  const auto load = std::find(operations.begin(), operations.end(), "load main");
  ASSERT_NE(load, operations.end());
  // If "show main" were absent, show would be the end iterator and this comparison would fail as
  // well.
  EXPECT_LT(show, load) << "the window is brought forward before it is navigated";
  EXPECT_EQ(loaded_url, "https://svc.example/app/inbox");
  EXPECT_FALSE(std::filesystem::exists(socket())) << "the socket outlived the shell";
}

// The link comes with the launch itself, before there is a window. The journal has to start with
// the build, and of the two links only the accepted one loads, since /settings is refused. Idle
// quitting is left as it is here, so run_shell returns without an exit request.
TEST_F(SecondLaunch, ALinkAtFirstLaunchOpensOnceTheMainWindowExists) {
  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  const auto journal = backend->journal();
  const int status = run_shell(
      {.arguments = {"dovra", "dovra://open?path=/app/inbox", "dovra://open?path=/settings"}},
      std::move(backend), services());
  EXPECT_EQ(status, 0);
  const auto operations = journal->entries();
  ASSERT_FALSE(operations.empty());
  EXPECT_EQ(operations.front(), "build main");
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "load main"), 1);
}

}  // namespace
}  // namespace dovra::shell
