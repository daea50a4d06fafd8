// What pages get when they ask the shell for commands: the service's page, a child window, a
// frame of another site and a document written into an about:blank frame, each from real
// pages in the real shell.

#include <algorithm>

#include "tests/e2e/harness/shell_test.hpp"

namespace dovra::e2e {
namespace {

using nlohmann::json;
using CommandsTest = ShellTest;

constexpr Point kOpenProbingChildButton{110, 740};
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

  const auto frame =
      service().record().wait_for_page_report("foreign-frame-commands", kShortTimeout, from);
  ASSERT_TRUE(frame.has_value()) << "the frame of another site never reported";
  const json& seen = frame->body.at("seen");
  EXPECT_EQ(seen.at("internals"), "undefined");
  EXPECT_EQ(seen.at("parentBridge"), "SecurityError");
  if (seen.at("channel") == "object") {
    EXPECT_EQ(seen.at("forged"), kPending);
    EXPECT_EQ(seen.at("keyless"), kPending);
  }

  // No dialog window came up, and each request without the key left one line.
  EXPECT_EQ(shell_windows().size(), 1u);
  const std::size_t without_key = seen.at("channel") == "object" ? 5 : 3;
  EXPECT_EQ(dropped_request_lines(shell_output()), without_key);
}

TEST_F(CommandsTest, AChildWindowGetsTheSameRefusals) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const std::optional<WindowId> main_window = wait_for_window_count(1);
  ASSERT_TRUE(main_window.has_value());
  ASSERT_TRUE(desktop().click(*main_window, kOpenProbingChildButton).ok());
  const auto report = service().record().wait_for_page_report("child-commands", kPageTimeout);
  ASSERT_TRUE(report.has_value()) << "the child window never reported its commands";
  expect_refused_and_key_unseen(report->body.at("asked"));
  EXPECT_EQ(dropped_request_lines(shell_output()), 1u);
}

}  // namespace
}  // namespace dovra::e2e
