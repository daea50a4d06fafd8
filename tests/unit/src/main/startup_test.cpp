#include "src/main/startup.hpp"

#include <gtest/gtest.h>

#include "tests/unit/src/headless_shell.hpp"

namespace dovra::shell {
namespace {

using Ops = std::vector<std::string>;

TEST(Startup, ConfigurationIsBuiltOnItsOwnThread) {
  auto config = build_config_on_large_stack();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->identity().version, DOVRA_PROJECT_VERSION);
}

TEST(Startup, SetupOpensTheMainWindowAndReopenShowsItAgain) {
  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  auto* headless = backend.get();
  const auto journal = headless->journal();
  platform::RunEvent reopen(platform::RunEvent::Kind::reopen);
  reopen.has_visible_windows = true;
  headless->queue_event(platform::RunEvent(platform::RunEvent::Kind::opened_urls));
  headless->queue_event(reopen);

  const int status = run_shell(std::move(backend), {});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(journal->entries(),
            (Ops{"build main", "show main", "show main", "unminimise main", "focus main"}));
}

TEST(Startup, ReopenAfterACloseBringsTheHiddenWindowBack) {
  testing::HeadlessShell shell;
  auto app = shell.app();
  ASSERT_TRUE(setup(app).ok());
  shell.backend().user_close("main");
  platform::RunEvent reopen(platform::RunEvent::Kind::reopen);
  on_run_event(app, reopen);
  EXPECT_EQ(shell.backend().operations(), (Ops{"build main", "show main", "hide main", "show main",
                                               "unminimise main", "focus main"}));
}

TEST(Startup, OtherRunEventsAreLeftAlone) {
  testing::HeadlessShell shell;
  auto app = shell.app();
  platform::RunEvent exit_requested(platform::RunEvent::Kind::exit_requested);
  on_run_event(app, exit_requested);
  EXPECT_FALSE(exit_requested.exit_prevented());
  platform::RunEvent urls(platform::RunEvent::Kind::opened_urls);
  on_run_event(app, urls);
  EXPECT_TRUE(shell.backend().operations().empty());
}

TEST(Startup, SetupFailsWhenTheMainWindowCannotBeBuilt) {
  testing::HeadlessShell shell;
  shell.backend().fail(platform::headless::Operation::build, "no display");
  auto app = shell.app();
  auto result = setup(app);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "no display");
}

TEST(StartupDeathTest, FailedSetupStopsTheProcessWithItsMessage) {
  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  backend->fail(platform::headless::Operation::build, "no display");
  EXPECT_EXIT(run_shell(std::move(backend), {}), ::testing::ExitedWithCode(1),
              "Failed to setup app: no display");
}

}  // namespace
}  // namespace dovra::shell
