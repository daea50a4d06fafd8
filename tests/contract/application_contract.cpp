/*
 * Checks how an application on the backend under test handles calls from other threads, exit,
 * restart, a failed setup and handles that outlive it. Each test builds the application first and
 * gets a handle; those that need the loop then call run with a handler that reacts to its events.
 * Threads that must meet a running loop are started on the ready event and joined after run
 * returns, and their results are read only after that join.
 */
#include <atomic>
#include <thread>

#include "tests/contract/contract.hpp"

namespace dovra::platform::contract {
namespace {

template <class Backend>
class ApplicationContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(ApplicationContract, ::testing::Types<BackendUnderTest>);

using Kind = RunEvent::Kind;

TYPED_TEST(ApplicationContract, InvokeOnMainFromAnotherThreadReturnsTheValueOfTheMainThread) {
  auto app = this->build_app();
  const auto main_thread = std::this_thread::get_id();
  std::optional<Result<std::thread::id>> answer;
  std::thread worker;
  auto status = this->run([&](AppHandle& handle, RunEvent& event) {
    if (event.kind() != Kind::ready) return;
    // The thread keeps its own copy of the handle, while the answer is borrowed from the test,
    // which joins the thread before leaving.
    worker = std::thread([&answer, handle] {
      // The exit is requested only after this call returns, so the loop is still there to serve
      // it; in the other order the call could come back as an error.
      answer = handle.invoke_on_main([] { return std::this_thread::get_id(); });
      (void)handle.request_exit(0);
    });
  });
  worker.join();
  ASSERT_TRUE(status.ok());
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->value(), main_thread);
}

TYPED_TEST(ApplicationContract, InvokeOnMainOnTheMainThreadRunsAtOnce) {
  auto app = this->build_app();
  bool ran = false;
  // The loop never starts in this test, so a backend that queued the closure and waited for it
  // would hang here.
  auto answer = app.invoke_on_main([&] {
    ran = true;
    return 7;
  });
  EXPECT_TRUE(ran);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, 7);
}

TYPED_TEST(ApplicationContract, AfterTheLoopEndedInvokeAndPostAreErrorsAndNothingRuns) {
  auto app = this->build_app();
  auto status = this->run([](AppHandle& handle, RunEvent& event) {
    if (event.kind() == Kind::ready) {
      EXPECT_TRUE(handle.request_exit(0).ok());
    }
  });
  ASSERT_TRUE(status.ok());

  std::atomic<bool> ran = false;
  std::optional<Result<void>> invoked;
  std::optional<Result<void>> posted;
  std::optional<Result<void>> exit_requested;
  // On the main thread an invocation runs at once even without a loop, so the refusal has to be
  // tested from another thread.
  std::thread late([&] {
    invoked = app.invoke_on_main([&] { ran = true; });
    posted = app.post([&] { ran = true; });
    exit_requested = app.request_exit(3);
  });
  late.join();
  EXPECT_FALSE(invoked->ok());
  EXPECT_FALSE(posted->ok());
  EXPECT_FALSE(exit_requested->ok());
  EXPECT_FALSE(ran);
}

TYPED_TEST(ApplicationContract, PostedTasksRunOnTheMainThreadInOrder) {
  auto app = this->build_app();
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> order;  // touched on the main thread only
  bool all_on_main = true;
  std::thread worker;
  auto status = this->run([&](AppHandle& handle, RunEvent& event) {
    if (event.kind() != Kind::ready) return;
    worker = std::thread([&, handle] {
      for (int i = 1; i <= 3; ++i) {
        // The number is captured by value, because the worker's loop may have moved on or ended by
        // the time the task runs.
        EXPECT_TRUE(handle
                        .post([&, i] {
                          order.push_back(i);
                          all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
                        })
                        .ok());
      }
      // The exit is itself a posted task, so it queues behind the three pushes; requested directly
      // from the worker, it could end the loop before they ran.
      EXPECT_TRUE(handle.post([handle] { (void)handle.request_exit(0); }).ok());
    });
  });
  worker.join();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(all_on_main);
}

TYPED_TEST(ApplicationContract, ARequestedExitEndsTheLoopWithItsCodeAfterTheExitHooks) {
  auto service = std::make_shared<RecordingService>();
  auto app = this->build_app({service});
  std::vector<std::pair<Kind, std::optional<int>>> seen;
  int exits_when_exit_event = -1;
  auto status = this->run([&](AppHandle& handle, RunEvent& event) {
    seen.emplace_back(event.kind(), event.exit_code);
    if (event.kind() == Kind::ready) {
      EXPECT_TRUE(handle.request_exit(7).ok());
    }
    // The count is copied while the exit event is handled: 1 here shows the hook ran before the
    // event, and 1 again after run shows it did not run twice.
    if (event.kind() == Kind::exit) exits_when_exit_event = service->exits;
  });
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 7);
  // The code 7 travels with exit_requested and comes back from run; the ready and exit events
  // carry none.
  EXPECT_EQ(seen, (std::vector<std::pair<Kind, std::optional<int>>>{{Kind::ready, std::nullopt},
                                                                    {Kind::exit_requested, 7},
                                                                    {Kind::exit, std::nullopt}}));
  EXPECT_EQ(exits_when_exit_event, 1);
  EXPECT_EQ(service->exits, 1);
}

TYPED_TEST(ApplicationContract, APreventedExitKeepsTheLoopRunning) {
  auto service = std::make_shared<RecordingService>();
  auto app = this->build_app({service});
  int requests = 0;
  auto status = this->run([&](AppHandle& handle, RunEvent& event) {
    if (event.kind() == Kind::ready) {
      EXPECT_TRUE(handle.request_exit(1).ok());
    }
    // Just the first request is prevented. Code 1 is dropped, the nested request brings code 5 as
    // the second event, and that one passes, so run returns 5 after two requests.
    if (event.kind() == Kind::exit_requested && ++requests == 1) {
      event.prevent_exit();
      EXPECT_EQ(service->exits, 0);
      EXPECT_TRUE(handle.request_exit(5).ok());
    }
  });
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 5);
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(service->exits, 1);
}

TYPED_TEST(ApplicationContract, AFailedSetupEndsTheLoopAndRunReturnsItsError) {
  auto service = std::make_shared<RecordingService>();
  // The fixture expects the build itself to succeed, so the error of this setup step has to come
  // out of run.
  auto app = this->build_app(
      {service}, [](AppHandle&) -> Result<void> { return make_error("no main window"); });
  bool handler_saw_ready = false;
  auto status = this->run([&](AppHandle&, RunEvent& event) {
    if (event.kind() == Kind::ready) handler_saw_ready = true;
    event.prevent_exit();  // ignored: nothing keeps a shell whose setup failed
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "no main window");
  EXPECT_FALSE(handler_saw_ready);
  // The exit hook is due even though the application never became ready.
  EXPECT_EQ(service->exits, 1);
}

TYPED_TEST(ApplicationContract, ARestartExitsWithTheMarkerCodeThroughTheNormalPath) {
  auto service = std::make_shared<RecordingService>();
  auto app = this->build_app({service});
  std::optional<int> requested_code;
  std::thread updater;
  auto status = this->run([&](AppHandle& handle, RunEvent& event) {
    if (event.kind() == Kind::ready) {
      updater = std::thread([handle] { EXPECT_TRUE(handle.restart().ok()); });
    }
    if (event.kind() == Kind::exit_requested) requested_code = event.exit_code;
  });
  updater.join();
  ASSERT_TRUE(status.ok());
  // The marker must appear both in the exit request and in the result of run, so code around the
  // loop can recognise a restart by its number.
  EXPECT_EQ(*status, kRestartExitCode);
  EXPECT_EQ(requested_code, kRestartExitCode);
  EXPECT_EQ(service->exits, 1);
}

TYPED_TEST(ApplicationContract, AHandleOutlivingTheApplicationGivesErrorsAndKeepsTheIdentity) {
  auto app = this->build_app();
  this->drop_app();
  // This is the main thread, where the closure would otherwise run at once, yet with the
  // application gone it must be refused.
  EXPECT_FALSE(app.invoke_on_main([] { return 1; }).ok());
  EXPECT_FALSE(app.post([] {}).ok());
  EXPECT_FALSE(app.request_exit(0).ok());
  EXPECT_FALSE(app.restart().ok());
  EXPECT_FALSE(app.build_window(this->window("late")).ok());
  EXPECT_FALSE(app.on_window_built([](Window&) {}).ok());
  EXPECT_FALSE(app.monitors().ok());
  // Lookups have no error to return, so they come back empty or null.
  EXPECT_FALSE(app.get_window("late"));
  EXPECT_TRUE(app.windows().empty());
  EXPECT_EQ(app.template service<RecordingService>(), nullptr);
  EXPECT_EQ(app.identity().product_name(), "Dovra");
}

}  // namespace
}  // namespace dovra::platform::contract
