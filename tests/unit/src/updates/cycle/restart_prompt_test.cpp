/*
 * Runs the restart prompt inside a headless application, with scripted dialog answers and a
 * service that records the exit hook. In the two loop tests the main thread runs the event loop
 * while a second thread calls prompt_restart, which returns after "Later" and ends the loop after
 * "Restart now". The fixture has the application and its window ready before either thread starts.
 * The other tests check the dialog texts and the key check without a loop.
 */
#include "src/updates/cycle/restart_prompt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/builtin_config.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/headless/scripted_dialogs.hpp"
#include "src/updates/cycle/updater_service.hpp"
#include "tests/unit/names_only_identity.hpp"

namespace dovra::updates {
namespace {

// Notes that the exit hooks ran (where the window state is saved).
class ExitWitness final : public platform::Service {
 public:
  std::string_view name() const override { return "exit-witness"; }
  void on_exit(platform::AppHandle&) override { exited = true; }
  // Atomic, so the hook and the test may touch it from different threads.
  std::atomic<bool> exited = false;
};

struct PromptFixture {
  PromptFixture() {
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    // The loop has to stay up until the second thread ends it; an idle quit would leave the exit
    // code saying nothing about the prompt.
    backend->quit_when_idle(false);
    platform::ApplicationBuilder builder(std::move(backend));
    // The fixture keeps its own shared pointers to both services, so a test can script answers and
    // read results after the build.
    builder.register_service(dialogs).register_service(witness);
    auto config = config::BuiltinConfig::create();
    EXPECT_TRUE(config.ok());
    auto built = builder.build(std::make_shared<const config::BuiltinConfig>(std::move(*config)));
    EXPECT_TRUE(built.ok() && built->application);
    application.emplace(std::move(*built->application));
    EXPECT_TRUE(application->handle()
                    .build_window({.label = "main", .url = platform::BuiltinPage{"index.html"}})
                    .ok());
  }

  std::shared_ptr<platform::headless::ScriptedDialogs> dialogs =
      std::make_shared<platform::headless::ScriptedDialogs>();
  std::shared_ptr<ExitWitness> witness = std::make_shared<ExitWitness>();
  // Optional because the application exists only once the builder has run in the constructor body.
  std::optional<platform::Application> application;
};

TEST(RestartPrompt, TheDialogNamesTheVersionWithTheExactTextsAndButtons) {
  const auto dialog = restart_dialog("1.2.0");
  EXPECT_EQ(dialog.title, "Update ready");
  EXPECT_EQ(dialog.message, "Dovra 1.2.0 is ready. Restart now to start using it.");
  EXPECT_EQ(dialog.kind, platform::MessageKind::info);
  EXPECT_EQ(dialog.affirmative_label, "Restart now");
  EXPECT_EQ(dialog.cancel_label, "Later");
  EXPECT_EQ(dialog.default_button, platform::DialogButton::affirmative);
}

TEST(RestartPrompt, LaterReturnsAndTheShellRunsOn) {
  PromptFixture fixture;
  fixture.dialogs->script({false});
  auto app = fixture.application->handle();
  // The exit request is reached only if the prompt returns. Without it the loop would keep running
  // after "Later" and the join below would never be reached.
  std::thread update_thread([app] {
    prompt_restart(app, "1.2.0");
    (void)app.request_exit(0);
  });
  auto status = fixture.application->run([](platform::AppHandle&, platform::RunEvent&) {});
  update_thread.join();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0);
  auto shown = fixture.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog.message, "Dovra 1.2.0 is ready. Restart now to start using it.");
  EXPECT_EQ(shown[0].parent, "main");
}

TEST(RestartPrompt, RestartNowEndsTheLoopThroughTheExitHooksAsARestart) {
  PromptFixture fixture;
  fixture.dialogs->script({true});
  auto app = fixture.application->handle();
  std::atomic<bool> returned = false;
  // The update thread never comes back from a restart; the process ending takes it along.
  std::thread([app, &returned] {
    prompt_restart(app, "1.2.0");
    returned = true;
  }).detach();
  auto status = fixture.application->run([](platform::AppHandle&, platform::RunEvent&) {});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, platform::kRestartExitCode);
  // The hook must run on a restart too, since saving state depends on it; the exit code alone
  // would not show that.
  EXPECT_TRUE(fixture.witness->exited);
  EXPECT_FALSE(returned);
}

TEST(UpdateThread, StartsOnlyForANonEmptyKeyString) {
  // Each pair holds the settings as JSON text, or nothing, and whether a key counts as present. A
  // number, null and the empty string do not count, while "a" does: this check asks for a
  // non-empty string, not for a usable key.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},
      {R"({})", false},
      {R"({"pubkey": 5})", false},
      {R"({"pubkey": null})", false},
      {R"({"pubkey": ""})", false},
      {R"({"pubkey": "a"})", true},
      {R"({"pubkey": "RWQ=", "active": true})", true},
  };
  for (const auto& [settings, expected] : cases) {
    EXPECT_EQ(update_key_present(dovra::testing::NamesOnlyIdentity(settings)), expected)
        << settings.value_or("none");
  }
}

}  // namespace
}  // namespace dovra::updates
