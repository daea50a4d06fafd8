/*
 * Checks the blocking message dialog in a headless application: which window it goes on, which
 * threads may wait for it and how a wait ends. The test's own thread runs the loop as the main
 * thread, while the body runs on a worker. Answers are either queued beforehand with script or
 * given to an open dialog with answer, and shown lists the dialogs that really appeared.
 */
#include "platform/services/dialog/dialog_service.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "config/builtin_config.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/headless/scripted_dialogs.hpp"

namespace dovra::platform {
namespace {

// A running headless application with scripted dialogs; the test body runs on a thread of
// its own while this thread runs the loop, as the update thread does beside the real loop.
class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<headless::HeadlessBackend>();
    // The loop has to last until a test asks for the exit, so it must not stop for lack of work.
    backend->quit_when_idle(false);
    backend_ = backend.get();
    ApplicationBuilder builder(std::move(backend));
    // The fixture keeps its own reference, so the tests script and inspect the same object that
    // the application uses.
    builder.register_service(dialogs_);
    auto config = config::BuiltinConfig::create();
    ASSERT_TRUE(config.ok());
    auto built = builder.build(std::make_shared<const config::BuiltinConfig>(std::move(*config)));
    ASSERT_TRUE(built.ok() && built->application);
    application_.emplace(std::move(*built->application));
  }

  // Runs `body` beside the loop; the loop ends when the body returns.
  void run_beside_loop(const std::function<void(AppHandle)>& body) {
    auto app = application_->handle();
    // The references stay valid because the worker is joined before this function returns.
    std::thread worker([&, app] {
      body(app);
      (void)app.request_exit(0);
    });
    // Blocks until the worker requests the exit. The join that follows also makes the values
    // written by the body visible to the checks after this call.
    auto ran = application_->run([](AppHandle&, RunEvent&) {});
    worker.join();
    EXPECT_TRUE(ran.ok());
  }

  Window build(const std::string& label, AppHandle& app) {
    auto window = app.build_window({.label = label, .url = BuiltinPage{"index.html"}});
    EXPECT_TRUE(window.ok());
    return *window;
  }

  std::shared_ptr<headless::ScriptedDialogs> dialogs_ =
      std::make_shared<headless::ScriptedDialogs>();
  headless::HeadlessBackend* backend_ = nullptr;
  std::optional<Application> application_;
};

const MessageDialog kQuestion{
    .title = "T", .message = "M", .affirmative_label = "Yes", .cancel_label = "No"};

TEST_F(DialogFixture, ABackgroundThreadGetsTheAnswerGivenOnTheMainThread) {
  std::vector<bool> answers;
  run_beside_loop([&](AppHandle app) {
    // The answers are used in order: the builder's dialog takes true and the direct call takes
    // false.
    dialogs_->script({true, false});
    answers.push_back(MessageDialogBuilder(app)
                          .title("Update ready")
                          .message("text")
                          .kind(MessageKind::warning)
                          .buttons("Restart now", "Later")
                          .show_blocking());
    answers.push_back(dialogs_->show_blocking(kQuestion));
  });
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  auto shown = dialogs_->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].dialog.title, "Update ready");
  EXPECT_EQ(shown[0].dialog.kind, MessageKind::warning);
  EXPECT_EQ(shown[0].dialog.affirmative_label, "Restart now");
  EXPECT_EQ(shown[0].dialog.cancel_label, "Later");
}

TEST_F(DialogFixture, TheLoopKeepsRunningWhileADialogWaitsForItsAnswer) {
  // Both start opposite to the expected result, so a step that never ran fails the test.
  bool answer = true;
  bool main_thread_ran = false;
  run_beside_loop([&](AppHandle app) {
    // A third thread waits in the dialog, because the worker must stay free to reach the main
    // thread and to give the answer.
    auto waiting =
        std::async(std::launch::async, [&] { return dialogs_->show_blocking(kQuestion); });
    // Without this wait the hop could finish before the dialog is open and would prove nothing.
    dialogs_->wait_shown(1);
    // Other work still reaches the main thread while the dialog is open.
    auto hop = app.invoke_on_main([] { return true; });
    main_thread_ran = hop.ok() && *hop;
    dialogs_->answer(false);
    answer = waiting.get();
  });
  EXPECT_TRUE(main_thread_ran);
  EXPECT_FALSE(answer);
}

TEST_F(DialogFixture, TheDialogGoesOnTheMainWindowElseTheFirstWindowElseStandsAlone) {
  run_beside_loop([&](AppHandle app) {
    // The three dialogs meet no window, then only child, then child and main. As main is built
    // last and still wins, the choice goes by label and not by age.
    dialogs_->script({true, true, true});
    (void)dialogs_->show_blocking(kQuestion);
    build("child", app);
    (void)dialogs_->show_blocking(kQuestion);
    build("main", app);
    (void)dialogs_->show_blocking(kQuestion);
  });
  auto shown = dialogs_->shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].parent, std::nullopt);
  EXPECT_EQ(shown[1].parent, "child");
  EXPECT_EQ(shown[2].parent, "main");
}

TEST_F(DialogFixture, QuittingWhileADialogIsOpenAnswersFalseInsteadOfHanging) {
  bool answer = true;
  auto app = application_->handle();
  // No answer is scripted, so only the exit can end this wait. The quitter holds the exit back
  // until the dialog is open.
  std::thread worker([&] { answer = dialogs_->show_blocking(kQuestion); });
  std::thread quitter([&] {
    dialogs_->wait_shown(1);
    (void)app.request_exit(0);
  });
  auto ran = application_->run([](AppHandle&, RunEvent&) {});
  quitter.join();
  worker.join();
  EXPECT_TRUE(ran.ok());
  EXPECT_FALSE(answer);
  // Once the application has ended, nothing is shown any more.
  EXPECT_FALSE(dialogs_->show_blocking(kQuestion));
  EXPECT_EQ(dialogs_->shown().size(), 1u);
}

TEST_F(DialogFixture, OnTheMainThreadTheBlockingShowRefusesAtOnce) {
  bool answer = true;
  run_beside_loop([&](AppHandle app) {
    // This answer should stay unused: a dialog shown by mistake would return true. Waiting on the
    // main thread would block the very loop that has to bring the answer.
    dialogs_->script({true});
    auto hop = app.invoke_on_main([&] { return dialogs_->show_blocking(kQuestion); });
    // A failed hop counts as true, so the test cannot pass unless the call was really made.
    answer = !hop.ok() || *hop;
  });
  EXPECT_FALSE(answer);
  EXPECT_TRUE(dialogs_->shown().empty());
}

}  // namespace
}  // namespace dovra::platform
