/*
 * Checks what window listeners may rely on: removal takes effect within the event being delivered,
 * work from another thread ends up on the main thread, and a window that is gone answers with one
 * fixed error. Each test builds a window through the shared fixture, attaches its listeners and
 * then triggers the change. Waits go through the backend type, so one test body serves a backend
 * that reports during the call and one that reports from its main loop.
 */
#include <thread>

#include "tests/contract/contract.hpp"

namespace dovra::platform::contract {
namespace {

template <class Backend>
class WindowListening : public ContractTest<Backend> {};
TYPED_TEST_SUITE(WindowListening, ::testing::Types<BackendUnderTest>);

TYPED_TEST(WindowListening, ARemovedListenerIsNotCalledAgainEvenDuringTheSameEvent) {
  auto window = this->build_window("listened", true);
  TypeParam::wait_shown(window);

  int first_calls = 0, removed_calls = 0;
  std::optional<ListenerId> removed;
  // The test depends on this listener being called before the one registered next. It removes that
  // one in the middle of delivering an event, and the removed listener must then miss even this
  // event.
  auto first = window.on_window_event([&](WindowEvent&) {
    ++first_calls;
    if (removed) {
      // The exchange empties the optional before unlisten runs, so a further event cannot try to
      // remove the same listener twice; a second removal fails, as checked below.
      EXPECT_TRUE(window.unlisten(*std::exchange(removed, std::nullopt)));
    }
  });
  ASSERT_TRUE(first);
  auto second = window.on_window_event([&](WindowEvent&) { ++removed_calls; });
  ASSERT_TRUE(second);
  removed = *second;
  ASSERT_TRUE(window.on_window_event(this->events_.listener()));

  const PhysicalSize size{physical(300), physical(180)};
  ASSERT_TRUE(window.set_inner_size(size));
  ASSERT_TRUE(TypeParam::wait_until([&] { return this->events_.resized_to(size); }));
  // At least one, not exactly one, since a single resize may be reported through several events.
  EXPECT_GE(first_calls, 1);
  EXPECT_EQ(removed_calls, 0);

  auto again = window.unlisten(*second);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "window listened has no listener " + std::to_string(*second));
  // The listener uses this test's variables.
  EXPECT_TRUE(window.unlisten(*first));
}

TYPED_TEST(WindowListening, OperationsFromAnotherThreadRunOnTheMainThreadAndSoDoTheirListeners) {
  auto window = this->build_window("threaded", false);
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::thread::id> listener_threads;  // touched by listeners only
  ASSERT_TRUE(window.on_window_event([&](WindowEvent& event) {
    if (event.kind() == WindowEvent::Kind::resized) {
      listener_threads.push_back(std::this_thread::get_id());
    }
  }));
  const PhysicalSize size{physical(300), physical(180)};
  std::optional<Result<void>> resized;
  std::optional<Result<PhysicalSize>> read_back;
  std::thread worker;
  auto status = this->run([&](AppHandle& handle, RunEvent& event) {
    if (event.kind() != RunEvent::Kind::ready) return;
    // The worker starts on the ready event, when the loop can already serve calls from other
    // threads. The handle is captured by copy because the callback receives it by reference, and
    // the thread may outlast the callback.
    worker = std::thread([&, handle] {
      resized = window.set_inner_size(size);
      read_back = window.inner_size();
      (void)handle.request_exit(0);
    });
  });
  // Joining before the results are read makes the worker's writes to both optionals visible here
  // without a lock.
  worker.join();
  ASSERT_TRUE(status.ok());
  ASSERT_TRUE(resized && resized->ok());
  ASSERT_TRUE(read_back && read_back->ok());
  EXPECT_EQ(read_back->value(), size);
  // A hidden window takes the size at once, and reports it while the call runs.
  ASSERT_FALSE(listener_threads.empty());
  // The expected list repeats the main thread's id once per recorded event, so two events need two
  // matching ids and one stray thread fails the comparison.
  EXPECT_EQ(listener_threads, std::vector<std::thread::id>(listener_threads.size(), main_thread));
}

TYPED_TEST(WindowListening, EveryOperationOnAWindowThatIsGoneFails) {
  auto window = this->build_window("gone", false);
  ASSERT_TRUE(window.on_window_event(this->events_.listener()));
  TypeParam::close(window);
  ASSERT_TRUE(TypeParam::wait_until([&] {
    return !this->events_.events().empty() &&
           this->events_.events().back().kind() == WindowEvent::Kind::destroyed;
  }));

  // Turns a success into text as well, so an operation that wrongly works shows up at its own
  // place in the compared list.
  auto message = [](const auto& result) {
    return result ? std::string("succeeded") : result.error().message;
  };
  // The arguments are valid in themselves, such as a size of 100 by 100, so a refusal must come
  // from the missing window. For unlisten, the missing window has to be reported ahead of the
  // unknown listener id.
  const std::vector<std::string> messages = {
      message(window.show()),
      message(window.hide()),
      message(window.minimize()),
      message(window.unminimize()),
      message(window.focus()),
      message(window.load_url(url::parse("about:blank").value())),
      message(window.inner_size()),
      message(window.outer_position()),
      message(window.scale_factor()),
      message(window.set_inner_size({100, 100})),
      message(window.set_outer_position({0, 0})),
      message(window.is_maximized()),
      message(window.is_minimized()),
      message(window.is_fullscreen()),
      message(window.is_decorated()),
      message(window.is_visible()),
      message(window.is_resizable()),
      message(window.set_maximized(true)),
      message(window.set_fullscreen(true)),
      message(window.set_decorations(false)),
      message(window.on_window_event([](WindowEvent&) {})),
      message(window.unlisten(1)),
  };
  EXPECT_EQ(messages, std::vector<std::string>(messages.size(), "window gone is gone"));
}

}  // namespace
}  // namespace dovra::platform::contract
