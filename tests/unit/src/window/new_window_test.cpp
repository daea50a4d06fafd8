/*
 * Tests what happens when a page asks for a new window: service pages become child windows,
 * outside web pages go to the system browser, and addresses such as file: or javascript: are
 * refused silently. The fixture's request() calls handle_new_window with a counter of its own, so
 * labels start at child-1 and can be written out. One test goes through the handlers installed on
 * the windows instead, where the counter belongs to the process and labels cannot be foreseen. The
 * final test uses the counter alone, from several threads.
 */
#include "src/window/new_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "src/window/main_window.hpp"
#include "tests/unit/src/headless_shell.hpp"

namespace dovra::window {
namespace {

using platform::headless::Operation;
using testing::parse_url;

// Adds nothing to its base; the test compares pointers to see that the same object reaches the
// window description.
struct TestNewWindowRequest : platform::NewWindowRequest {};

// GoogleTest makes a fresh fixture for each test, so the shell and the numbering start anew and no
// window or label carries over.
class NewWindowTest : public ::testing::Test {
 protected:
  // Leaving `features` out stands for a page that asked for no particular size or position.
  platform::NewWindowResponse request(std::string_view url,
                                      platform::NewWindowFeatures features = {}) {
    return handle_new_window(shell_.app(), counter_, parse_url(url), std::move(features));
  }

  testing::HeadlessShell shell_;
  ChildWindowCounter counter_;
};

TEST_F(NewWindowTest, ServicePagesOpenNumberedChildWindowsWithDefaultSize) {
  auto new_window = std::make_shared<TestNewWindowRequest>();
  auto first = request("https://svc.example/app/child", {.request = new_window});
  ASSERT_TRUE(first.window().has_value());
  EXPECT_EQ(first.window()->label(), "child-1");

  const auto state = shell_.backend().window_state("child-1");
  EXPECT_EQ(state->description.inner_size, kDefaultChildWindowSize);
  EXPECT_FALSE(state->description.position.has_value());
  // The pending request travels with the description, and the window starts on about:blank instead
  // of the requested address.
  EXPECT_EQ(state->description.new_window_request, new_window);
  EXPECT_EQ(state->description.url, platform::WindowUrl(parse_url("about:blank")));
  // A child is a full shell window with every handler.
  EXPECT_EQ(state->description.top_frame_scripts.size(), 2u);
  EXPECT_TRUE(state->description.on_navigation && state->description.on_new_window &&
              state->description.on_download_requested && state->description.on_download_finished);

  // Closing child-1 does not free its number.
  shell_.backend().user_close("child-1");
  EXPECT_EQ(request("https://svc.example/app").window()->label(), "child-2");
  // Opening children must not create a main window as a side effect.
  EXPECT_FALSE(shell_.backend().window_state("main"));
}

TEST_F(NewWindowTest, RequestedSizeAndPositionAreUsed) {
  // Paths under /api are service pages too, so this request also gets a child window and not the
  // browser.
  auto response = request(
      "https://svc.example/api/report",
      {.size = platform::LogicalSize{600, 400}, .position = platform::LogicalPosition{100, 80}});
  ASSERT_TRUE(response.window().has_value());
  const auto state = shell_.backend().window_state("child-1");
  const auto& description = state->description;
  EXPECT_EQ(description.inner_size, (platform::LogicalSize{600, 400}));
  EXPECT_EQ(description.position, (platform::LogicalPosition{100, 80}));
}

TEST_F(NewWindowTest, FailedBuildSpendsItsNumberAndLogsOnce) {
  // The failure hits one build. The second request then succeeds as child-2, which shows that
  // number 1 was taken before the build was tried and is not given back.
  shell_.backend().fail(Operation::build, "label taken");
  EXPECT_FALSE(request("https://svc.example/app/a").window().has_value());
  const auto records = shell_.log().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::LogLevel::error);
  EXPECT_EQ(records[0].target, "dovra::window");
  EXPECT_EQ(records[0].message,
            "could not open a window for https://svc.example/app/a: label taken");
  EXPECT_EQ(request("https://svc.example/app/b").window()->label(), "child-2");
}

TEST_F(NewWindowTest, OutsideUrlsGoToTheBrowserAndOpenNoWindow) {
  // The two https addresses are handed to the opener, while the about:, file: and javascript: ones
  // are dropped without a record. about:blank is allowed as a navigation inside a window, but it
  // is no reason to open a new one.
  EXPECT_FALSE(request("https://elsewhere.example/").window().has_value());
  EXPECT_FALSE(request("https://svc.example/pricing").window().has_value());
  EXPECT_FALSE(request("about:blank").window().has_value());
  EXPECT_FALSE(request("file:///etc/passwd").window().has_value());
  EXPECT_FALSE(request("javascript:alert(1)").window().has_value());
  EXPECT_EQ(shell_.opener().opened(), (std::vector<std::string>{"https://elsewhere.example/",
                                                                "https://svc.example/pricing"}));
  EXPECT_TRUE(shell_.backend().operations().empty());
  EXPECT_TRUE(shell_.log().records().empty());
  // No number was taken for a refused request.
  EXPECT_EQ(request("https://svc.example/").window()->label(), "child-1");
}

TEST_F(NewWindowTest, ChildWindowsOpenFurtherChildWindowsAndAreNeverTheMainWindow) {
  ASSERT_TRUE(create_main_window(shell_.app()).ok());
  auto main_state = shell_.backend().window_state("main");
  // Through the hooks the shell installs, which use the process's counter.
  auto from_main = main_state->description.on_new_window(parse_url("https://svc.example/app"), {});
  ASSERT_TRUE(from_main.window().has_value());
  // Other tests in the same process may have used the shared counter already, so the label is kept
  // for comparison and not assumed to be child-1.
  const std::string first_label = from_main.window()->label();
  auto child_state = shell_.backend().window_state(first_label);
  auto from_child =
      child_state->description.on_new_window(parse_url("https://svc.example/app"), {});
  ASSERT_TRUE(from_child.window().has_value());
  EXPECT_NE(from_child.window()->label(), first_label);
  EXPECT_TRUE(from_child.window()->label().starts_with("child-"));

  // A closed child is destroyed, unlike the main window, which is merely hidden. Another child is
  // still open at this point, so the final operation shows that show_main_window goes by the label
  // "main" and does not pick whichever window is left.
  shell_.backend().user_close(first_label);
  EXPECT_TRUE(shell_.backend().window_state(first_label)->destroyed);
  show_main_window(shell_.app());
  EXPECT_EQ(shell_.backend().operations().back(), "focus main");
}

TEST(ChildWindowCounter, IsSharedSafelyAcrossThreads) {
  ChildWindowCounter counter;
  std::vector<std::thread> threads;
  // The four lists exist before the threads start, so the references given to them stay valid.
  // Each thread fills its own list, and the counter is all they share.
  std::vector<std::vector<std::uint64_t>> taken(4);
  for (auto& numbers : taken) {
    threads.emplace_back([&counter, &numbers] {
      for (int i = 0; i < 1000; ++i) numbers.push_back(counter.take());
    });
  }
  // The lists have no lock, so they may be read only once their threads have been joined.
  for (auto& thread : threads) thread.join();
  std::vector<std::uint64_t> all;
  for (const auto& numbers : taken) all.insert(all.end(), numbers.begin(), numbers.end());
  std::sort(all.begin(), all.end());
  // The 4,000 takes must give 1 to 4,000 without gap or repeat. Were 5 handed out twice, index 5
  // of the sorted list would hold 5 where 6 is expected.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i + 1);
}

}  // namespace
}  // namespace dovra::window
