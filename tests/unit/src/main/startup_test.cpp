#include "src/main/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include "tests/unit/src/headless_shell.hpp"

namespace dovra::shell {
namespace {

using Ops = std::vector<std::string>;

TEST(Startup, TheConfigurationJobRunsOnAThreadOfItsOwnWithAnEightMebibyteStack) {
  const pthread_t caller = pthread_self();
  bool other_thread = false;
  std::size_t stack_size = 0;
  auto ran = run_on_large_stack([&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran.ok());
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack_size, std::size_t{8} << 20);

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

  const int status = run_shell({}, std::move(backend), {});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(journal->entries(),
            (Ops{"build main", "show main", "show main", "unminimize main", "focus main"}));
}

TEST(Startup, ReopenAfterACloseBringsTheHiddenWindowBack) {
  testing::HeadlessShell shell;
  auto app = shell.app();
  ASSERT_TRUE(setup(app).ok());
  shell.backend().user_close("main");
  platform::RunEvent reopen(platform::RunEvent::Kind::reopen);
  on_run_event(app, reopen);
  EXPECT_EQ(shell.backend().operations(),
            (Ops{"build main", "show main", "hide main", "closed_to_background", "show main",
                 "unminimize main", "focus main"}));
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

TEST(Startup, FailedSetupEndsTheLoopAndStartUpReportsIt) {
  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  backend->fail(platform::headless::Operation::build, "no display");
  ::testing::internal::CaptureStderr();
  const int status = run_shell({}, std::move(backend), {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no display\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace dovra::shell
