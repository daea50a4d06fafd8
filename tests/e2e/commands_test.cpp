// What pages get when they ask the shell for commands: the service's page, a child window, a
// frame of another site and a document written into an about:blank frame, each from real
// pages in the real shell.

#include <algorithm>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"

namespace dovra::e2e {
namespace {

using nlohmann::json;
using CommandsTest = ShellTest;

constexpr const char* kPending = "pending";

std::size_t dropped_request_lines(const std::vector<std::string>& output) {
  return static_cast<std::size_t>(std::count_if(output.begin(), output.end(), [](const auto& line) {
    return line.find("wrong bridge key") != std::string::npos;
  }));
}

void expect_refused_and_key_unseen(const json& asked) {
  EXPECT_EQ(asked.at("dialog"), "failed: Command plugin:dialog|message not allowed by ACL");
  EXPECT_EQ(asked.at("appCommand"), "failed: Command greet not allowed by ACL");
  EXPECT_EQ(asked.at("forged"), kPending);
  const json& exposure = asked.at("exposure");
  EXPECT_EQ(exposure.at("found"), json::array()) << "globals that show the key";
  EXPECT_EQ(exposure.at("keys"), json::array({"invoke"}));
  EXPECT_EQ(exposure.at("frozen"), true);
  EXPECT_EQ(exposure.at("enumerable"), false);
  EXPECT_EQ(exposure.at("sourceShowsKey"), false);
}

TEST_F(CommandsTest, TheServicePageIsRefusedAndForgedOrReplayedKeysGetNoAnswer) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const std::size_t from = report_count();
  service().queue_action("commands");
  const auto report = service().record().wait_for_page_report("commands", kPageTimeout, from);
  ASSERT_TRUE(report.has_value()) << "the app page never reported its commands";

  expect_refused_and_key_unseen(report->body.at("asked"));

  const json& blank = report->body.at("blankChild");
  EXPECT_EQ(blank.at("internals"), "undefined");
  ASSERT_EQ(blank.at("channel"), "object") << "the engine gives every frame the channel";
  EXPECT_EQ(blank.at("replayed"), kPending);
  EXPECT_EQ(blank.at("forged"), kPending);

  // A frame of another site never loads in the shell: it goes to the browser, and so it
  // could make no request at all.
  EXPECT_TRUE(wait_until(
      [&] {
        const auto calls = opener().calls();
        return std::find(calls.begin(), calls.end(),
                         service().other_origin() + "/elsewhere?probe") != calls.end();
      },
      kShortTimeout))
      << "the frame of another site was not sent to the browser";
  // The frame was refused before the browser was asked, so nothing of it can load now.
  EXPECT_FALSE(service().record().wait_for_page_report("foreign-frame-commands",
                                                       std::chrono::milliseconds(0), from))
      << "a frame of another site loaded in the shell";

  // No dialog window came up, and each request without the key left one line.
  EXPECT_EQ(shell_windows().size(), 1u);
  EXPECT_EQ(dropped_request_lines(shell_output()), 3u);
}

TEST_F(CommandsTest, AChildWindowGetsTheSameRefusals) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";
  const std::optional<WindowId> main_window = wait_for_window_count(1);
  ASSERT_TRUE(main_window.has_value());
  const auto open_probing_child = control_centre(*app, "open-probing-child");
  ASSERT_TRUE(open_probing_child.has_value());
  ASSERT_TRUE(desktop().click(*main_window, *open_probing_child).ok());
  const auto report = service().record().wait_for_page_report("child-commands", kPageTimeout);
  ASSERT_TRUE(report.has_value()) << "the child window never reported its commands";
  expect_refused_and_key_unseen(report->body.at("asked"));
  EXPECT_EQ(dropped_request_lines(shell_output()), 1u);
}

}  // namespace
}  // namespace dovra::e2e
