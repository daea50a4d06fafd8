/*
 * Checks how an application builds, finds and lists its windows, when its built hooks run, and
 * that it reports usable monitors. Most tests build windows straight from the test thread; the
 * threaded one enters the main loop and builds from a worker. Hooks must be registered before the
 * windows they are meant to observe, so they are the first step after creating the app.
 */
#include <thread>

#include "tests/contract/contract.hpp"

namespace dovra::platform::contract {
namespace {

template <class Backend>
class WindowContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(WindowContract, ::testing::Types<BackendUnderTest>);

// Sorting makes the comparison independent of the order in which the application lists its
// windows.
std::vector<std::string> labels_of(const std::vector<Window>& windows) {
  std::vector<std::string> labels;
  for (const auto& window : windows) labels.push_back(window.label());
  std::sort(labels.begin(), labels.end());
  return labels;
}

TYPED_TEST(WindowContract, WindowsAreFoundByLabelListedAndALabelIsTakenOnce) {
  auto app = this->build_app();
  auto first = app.build_window(this->window("first"));
  auto second = app.build_window(this->window("second"));
  ASSERT_TRUE(first.ok() && second.ok());

  auto duplicate = app.build_window(this->window("first"));
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().message, "a window labelled first already exists");

  auto found = app.get_window("first");
  ASSERT_TRUE(found);
  // Equal native handles show that the refused duplicate did not replace the window already
  // registered as first.
  EXPECT_EQ(found->native(), first->native());
  EXPECT_FALSE(app.get_window("third"));
  EXPECT_EQ(labels_of(app.windows()), (std::vector<std::string>{"first", "second"}));
}

TYPED_TEST(WindowContract, WindowBuiltHooksRunBeforeTheWindowIsShown) {
  auto app = this->build_app();
  std::vector<std::pair<std::string, bool>> seen;  // label, visible when the hook ran
  // Visibility is sampled inside the hook because it changes soon after: the window described as
  // visible must give false here and true once build_window has returned.
  ASSERT_TRUE(app.on_window_built([&](Window& window) {
                   seen.emplace_back(window.label(), TypeParam::is_visible(window));
                 })
                  .ok());
  auto shown = app.build_window(this->window("shown", true));
  auto hidden = app.build_window(this->window("hidden", false));
  ASSERT_TRUE(shown.ok() && hidden.ok());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"shown", false}, {"hidden", false}}));
  EXPECT_TRUE(TypeParam::is_visible(*shown));
  EXPECT_FALSE(TypeParam::is_visible(*hidden));
}

TYPED_TEST(WindowContract, WindowsBuiltOnAnotherThreadAreBuiltOnTheMainThread) {
  auto app = this->build_app();
  const auto main_thread = std::this_thread::get_id();
  std::thread::id hook_thread;
  // The hook runs as part of building, so the thread it records stands for the thread that built
  // the window.
  ASSERT_TRUE(app.on_window_built([&](Window&) { hook_thread = std::this_thread::get_id(); }).ok());
  std::optional<Result<Window>> built;
  std::thread worker;
  auto status = this->run([&](AppHandle& handle, RunEvent& event) {
    if (event.kind() != RunEvent::Kind::ready) return;
    // The result is captured by reference and outlives the thread, which is joined before the
    // result is read. The handle is copied so that the thread does not depend on the callback's
    // argument.
    worker = std::thread([&built, handle, this] {
      built = handle.build_window(this->window("from-worker"));
      (void)handle.request_exit(0);
    });
  });
  worker.join();
  ASSERT_TRUE(status.ok());
  ASSERT_TRUE(built && built->ok());
  EXPECT_EQ(hook_thread, main_thread);
}

TYPED_TEST(WindowContract, MonitorsHaveAnArea) {
  auto app = this->build_app();
  auto monitors = app.monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error().message;
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(monitors->empty());
  for (const auto& monitor : *monitors) {
    EXPECT_GT(monitor.width, 0u);
    EXPECT_GT(monitor.height, 0u);
  }
}

}  // namespace
}  // namespace dovra::platform::contract
