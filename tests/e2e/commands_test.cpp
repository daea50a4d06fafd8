// What pages get when they ask the shell for commands: the service's page, a child window, a
// frame of another site and a document written into an about:blank frame, each from real
// pages in the real shell; and what hostile pages of the service can do to the bridge.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

using nlohmann::json;
using CommandsTest = ShellTest;

constexpr const char* kPending = "pending";

std::size_t lines_with(const std::vector<std::string>& output, std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(output.begin(), output.end(),
                    [&](const auto& line) { return line.find(text) != line.npos; }));
}

std::size_t dropped_request_lines(const std::vector<std::string>& output) {
  return lines_with(output, "wrong bridge key");
}

// The resident memory of the process itself (its web processes are others), in KiB.
std::optional<long> resident_kib(pid_t pid) {
  const std::string status = harness::read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmRSS:");
  if (at == std::string::npos) return std::nullopt;
  return std::strtol(status.c_str() + at + 6, nullptr, 10);
}

void expect_refused_and_key_unseen(const json& asked) {
  EXPECT_EQ(asked.at("dialog"), "failed: Command plugin:dialog|message not allowed by ACL");
  EXPECT_EQ(asked.at("appCommand"), "failed: Command greet not allowed by ACL");
  EXPECT_EQ(asked.at("forged"), "no handler") << "page scripts see the shell's handler";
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
  EXPECT_EQ(blank.at("channel"), "undefined") << "a frame sees the shell's handler";
  EXPECT_EQ(blank.at("replayed"), kPending);
  EXPECT_EQ(blank.at("forged"), kPending);

  // A frame of another site never loads in the shell: it goes to the browser, and so it
  // could make no request at all.
  EXPECT_TRUE(wait_until(
      [&] {
        const auto calls = xdg_open().calls();
        return std::find(calls.begin(), calls.end(),
                         service().other_origin() + "/elsewhere?probe") != calls.end();
      },
      kShortTimeout))
      << "the frame of another site was not sent to the browser";
  // The frame was refused before the browser was asked, so nothing of it can load now.
  EXPECT_FALSE(service().record().wait_for_page_report("foreign-frame-commands",
                                                       std::chrono::milliseconds(0), from))
      << "a frame of another site loaded in the shell";

  // No dialog window came up, and each request of the about:blank frame left one line.
  EXPECT_EQ(shell_windows().size(), 1u);
  EXPECT_EQ(dropped_request_lines(shell_output()), 2u);
}

TEST_F(CommandsTest, AChildWindowGetsTheSameRefusals) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";
  const std::optional<WindowId> main_window = wait_for_window_count(1);
  ASSERT_TRUE(main_window.has_value());
  const auto open_probing_child = control_centre(*app, "open-probing-child");
  ASSERT_TRUE(open_probing_child.has_value());
  ASSERT_TRUE(click_in_page(*main_window, *app, *open_probing_child).ok());
  const auto report = service().record().wait_for_page_report("child-commands", kPageTimeout);
  ASSERT_TRUE(report.has_value()) << "the child window never reported its commands";
  expect_refused_and_key_unseen(report->body.at("asked"));
}

class BridgeAttackTest : public ShellTest {
 protected:
  std::optional<test_service::PageReport> attack(const std::string& action,
                                                 const std::string& reported) {
    if (!launch_shell().ok() || !wait_for_app_page().has_value()) return std::nullopt;
    const std::size_t from = report_count();
    service().queue_action(action);
    return service().record().wait_for_page_report(reported, kPageTimeout, from);
  }
};

// A service page opens a child on an app URL and, while the child still shows its first
// about:blank, replaces built-ins of the child's realm, which the child's page then uses.
// Whatever the traps catch holds no key and no handle to the shell, and nothing the opener
// does with it gets an answer; the child's own requests still get theirs.
TEST_F(BridgeAttackTest, AnOpenerThatTrapsItsChildsRealmCatchesNoSecretAndNoHandle) {
  const auto trapped = attack("opener-trap", "opener-trap");
  ASSERT_TRUE(trapped.has_value()) << "the opener never reported";
  const json& body = trapped->body;
  // The traps were in place in the realm the child's page ran in.
  const json& defined = body.at("defined");
  EXPECT_NE(std::find(defined.begin(), defined.end(), "__DOVRA_INTERNALS__"), defined.end())
      << "the traps never saw the child's page: " << body.dump();
  EXPECT_EQ(body.at("asked"),
            json({{"dialog", "failed: Command plugin:dialog|message not allowed by ACL"}}));
  EXPECT_EQ(body.at("secrets"), json::array());
  EXPECT_EQ(body.at("handles"), json::array());
  EXPECT_EQ(body.at("childHandler"), "undefined");
  EXPECT_EQ(body.at("direct"), json::array());
  EXPECT_GT(body.at("replayed").get<int>(), 0) << "the opener caught no request to replay";
  EXPECT_EQ(body.at("replayAnswers"), json::array());
  // Each of the (at most two) replays, posted by the opener, left a line.
  EXPECT_EQ(dropped_request_lines(shell_output()),
            std::min<std::size_t>(body.at("replayed").get<std::size_t>(), 2));
}

// A sandboxed frame, a data: frame and an about:blank frame are each handed a real request
// of the page and replay it to the page, the top and themselves: none gets an answer, and
// none of them sees the shell's handler.
TEST_F(BridgeAttackTest, FramesThatReplayAPagesRequestGetNoAnswer) {
  const auto replayed = attack("frames-replay", "frames-replay");
  ASSERT_TRUE(replayed.has_value()) << "the page never reported";
  const json& body = replayed->body;
  EXPECT_EQ(body.at("request"), "greet");
  EXPECT_EQ(body.at("answersInTop"), json::array());
  for (const char* kind : {"sandboxed", "data", "blank"}) {
    const json& frame = body.at("frames").at(kind);
    ASSERT_TRUE(frame.is_object()) << kind << ": " << frame;
    EXPECT_EQ(frame.at("handler"), "undefined") << kind;
    EXPECT_EQ(frame.at("ownAnswers"), json::array()) << kind;
    EXPECT_FALSE(frame.contains("direct")) << kind;
  }
  // The page's own function, handed to its about:blank frame, still runs as the page: the
  // request it posts is the page's (as when the frame runs any other code of the page's).
  EXPECT_EQ(body.at("frames").at("blank").at("handedCall"),
            "failed: Command greet not allowed by ACL");
  // The replays to the page's own window from each frame left a line each.
  EXPECT_EQ(dropped_request_lines(shell_output()), 6u);
}

// Requests of 256 MiB, from a sandboxed frame and from the page itself, are dropped in the
// web process: the shell's own memory stays where it was.
TEST_F(BridgeAttackTest, AFloodOfLargeRequestsLeavesTheShellsMemoryFlat) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const auto before = resident_kib(shell_pid());
  ASSERT_TRUE(before.has_value());
  const std::size_t from = report_count();
  service().queue_action("flood");
  const auto flooded = service().record().wait_for_page_report("flood", kPageTimeout, from);
  ASSERT_TRUE(flooded.has_value()) << "the page never reported the flood";
  const auto after = resident_kib(shell_pid());
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(flooded->body.at("fromFrame"), json({{"floodSent", 2}, {"handler", "undefined"}}));
  EXPECT_EQ(flooded->body.at("oversized"), kPending);
  EXPECT_LT(*after - *before, 100 * 1024) << "from " << *before << " KiB to " << *after << " KiB";
  const auto output = shell_output();
  EXPECT_EQ(dropped_request_lines(output), 2u);
  EXPECT_EQ(lines_with(output, "larger than the bridge takes"), 1u);
}

}  // namespace
}  // namespace dovra::e2e
