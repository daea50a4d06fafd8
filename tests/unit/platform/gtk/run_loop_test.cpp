/*
 * Runs the application's loop again and again in one process and compares the events it reports,
 * in order, with an expected list. Each test passes a scenario that acts on the ready event,
 * because requests made there meet a loop that is already running. The scenario must lead to an
 * exit, or run never returns. The last two tests call the application from other threads, once
 * during the loop and once after it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/builtin_pages.hpp"
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

using Kind = RunEvent::Kind;

// The exit code is kept as an optional, so a request without a code differs from one with code 0.
// The defaulted comparison lets whole lists be compared.
struct Seen {
  Kind kind;
  std::optional<int> exit_code;
  bool operator==(const Seen&) const = default;
};

class GtkRunLoop : public ::testing::Test {
 protected:
  // Runs the loop, recording every event and handing it to the scenario.
  int run(const std::function<void(RunEvent&)>& scenario) {
    auto code = application().run([&](AppHandle&, RunEvent& event) {
      // The event is recorded before the scenario sees it, so the list shows it as it arrived,
      // even if the scenario goes on to prevent the exit.
      seen_.push_back({event.kind(), event.exit_code});
      scenario(event);
    });
    EXPECT_TRUE(code.ok());
    // A failed run gives -1, which none of the tests expects, so comparing the code fails too.
    return code.ok() ? *code : -1;
  }

  std::vector<Seen> seen_;
};

TEST_F(GtkRunLoop, ReadyComesFirstAndAnExitEndsTheLoopWithItsCode) {
  int code = run([](RunEvent& event) {
    if (event.kind() == Kind::ready) {
      EXPECT_TRUE(app().request_exit(3));
    }
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(seen_, (std::vector<Seen>{{Kind::ready, std::nullopt},
                                      {Kind::exit_requested, 3},
                                      {Kind::exit, std::nullopt}}));
}

TEST_F(GtkRunLoop, APreventedExitKeepsTheLoopRunning) {
  int requests = 0;
  int code = run([&](RunEvent& event) {
    if (event.kind() == Kind::ready) {
      EXPECT_TRUE(app().request_exit(1));
    }
    // The counter goes up only for exit requests, as && stops at the first false operand. The
    // request with code 1 makes it 1 and is prevented; the one with code 5 makes it 2 and passes,
    // so the loop ends with 5.
    if (event.kind() == Kind::exit_requested && ++requests == 1) {
      event.prevent_exit();
      EXPECT_TRUE(app().request_exit(5));
    }
  });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(seen_, (std::vector<Seen>{{Kind::ready, std::nullopt},
                                      {Kind::exit_requested, 1},
                                      {Kind::exit_requested, 5},
                                      {Kind::exit, std::nullopt}}));
}

// The user or the system asks the application to quit: an exit request without a code.
struct QuitCase {
  const char* name;
  void (*quit)();
};

class GtkQuit : public GtkRunLoop, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(GtkQuit, RequestsAnExitWithoutACode) {
  int code = run([](RunEvent& event) {
    if (event.kind() == Kind::ready) GetParam().quit();
  });
  // A quit without a code ends the loop with 0, although the recorded request keeps its code
  // empty.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen_, (std::vector<Seen>{{Kind::ready, std::nullopt},
                                      {Kind::exit_requested, std::nullopt},
                                      {Kind::exit, std::nullopt}}));
  // Only the keyboard case opens this window; for the signals the lookup finds nothing.
  if (auto window = app().get_window("quitting")) {
    gtk_widget_destroy(GTK_WIDGET(native_window_of(*window)));
  }
}

// Runs inside the ready event, so pump_until turns the main loop from within it. The window must
// be mapped before the key press, since it has to be on screen to take it.
void press_control_q_in_a_window() {
  auto description = hidden_window("quitting", BuiltinPage{"icon.svg"});
  description.visible = true;
  auto window = build(std::move(description));
  ASSERT_TRUE(window);
  GtkWidget* native = GTK_WIDGET(native_window_of(*window));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(native); }));
  press_control_key(GTK_WINDOW(native), GDK_KEY_q);
}

INSTANTIATE_TEST_SUITE_P(Ways, GtkQuit,
                         ::testing::Values(QuitCase{"sigterm", [] { kill(getpid(), SIGTERM); }},
                                           QuitCase{"sigint", [] { kill(getpid(), SIGINT); }},
                                           QuitCase{"control_q", press_control_q_in_a_window}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(GtkRunLoop, WindowOperationsFromOtherThreadsAreCarriedToTheMainThread) {
  std::atomic<bool> window_operations_succeeded = false;
  std::thread worker;

  run([&](RunEvent& event) {
    if (event.kind() != Kind::ready) return;
    // The thread starts at ready, when the main loop can take up the work it hands over. The
    // variable is declared outside so that it can be joined once run has returned.
    worker = std::thread([&] {
      auto window = build(hidden_window("from-worker", BuiltinPage{"icon.svg"}));
      auto found = app().get_window("from-worker");
      window_operations_succeeded =
          window && found && window->show() && window->hide() && found->label() == window->label();
      // This comes last in the worker, because the window operations before it need the loop to be
      // running.
      EXPECT_TRUE(app().request_exit(0));
    });
  });
  worker.join();

  EXPECT_TRUE(window_operations_succeeded);
  if (auto window = app().get_window("from-worker")) {
    gtk_widget_destroy(GTK_WIDGET(native_window_of(*window)));
  }
}

TEST_F(GtkRunLoop, AfterTheLoopEndedOtherThreadsAreNotKeptWaiting) {
  run([](RunEvent& event) {
    if (event.kind() == Kind::ready) {
      EXPECT_TRUE(app().request_exit(0));
    }
  });

  // Optionals, because the thread fills them in later and they start without a result.
  std::optional<Result<void>> posted;
  std::optional<Result<Window>> built;
  std::thread late([&] {
    posted = app().post([] {});
    built = build(hidden_window("late", BuiltinPage{"icon.svg"}));
  });
  // If either call waited for the ended loop, this join would hang. Coming back at all is part of
  // what is tested, and it also makes the results ready to read here.
  late.join();
  EXPECT_FALSE(posted && *posted);
  ASSERT_TRUE(built && !*built);
  EXPECT_EQ(built->error().message, "the application has ended");
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
