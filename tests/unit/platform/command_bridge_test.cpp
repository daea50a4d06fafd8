/*
 * Sends page command requests through a CommandDispatcher and checks the answer for requests that
 * are refused, granted, dropped without an answer or served from stored channel data.
 * from_top_frame builds a request the way a genuine top frame would be reported, and a test then
 * spoils one field of it. The dispatch helpers catch the reply in a local Answer, so they need the
 * dispatcher to call back before it returns. The last tests read the bridge scripts as plain text
 * and check which page addresses count as local.
 */
#include "platform/command_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "support/url/url.hpp"

namespace dovra::platform {
namespace {

constexpr const char* kServicePage = "https://svc.example/app";
constexpr const char* kBuiltinPage = "dovra-shell://shell/index.html";

// Grants whatever is asked, so a failure under this gate cannot come from the access check. It
// leaves has_app_manifest at the base class's answer.
class AllowEverything final : public CommandGate {
 public:
  bool allows(const CommandRequest&, PageOrigin) const override { return true; }
};

// Refuses whatever is asked and reports an application manifest. That report is what turns "greet"
// from the built-in page from "not found" into "not allowed by ACL".
class ManifestOnly final : public CommandGate {
 public:
  bool allows(const CommandRequest&, PageOrigin) const override { return false; }
  bool has_app_manifest() const override { return true; }
};

struct Answer {
  // Stays false when the dispatcher drops a request without calling back, which an empty text
  // alone would not show.
  bool answered = false;
  std::string text;  // "ok:..." or the failure text
};

// A request as the bridge's own world reports one of the top frame's document.
CommandRequest from_top_frame(std::string page, std::string command, std::string arguments = "{}",
                              std::string web_view = "main") {
  // Parsed before page is moved into the request below.
  auto url = url::parse(page);
  std::string origin = page.starts_with("dovra-shell:") ? "dovra-shell://shell"
                       : url                            ? url->origin().serialize()
                                                        : "null";
  return CommandRequest{.window_label = web_view,
                        .web_view_label = web_view,
                        .from_top_frame = true,
                        .page_url = std::move(page),
                        .page_origin = std::move(origin),
                        .command = std::move(command),
                        .arguments_json = std::move(arguments)};
}

Answer dispatch(const CommandDispatcher& dispatcher, const CommandRequest& request) {
  Answer answer;
  // The callback writes to a local by reference, so it must not run after dispatch has returned.
  dispatcher.dispatch(request, [&](Result<std::string> reply) {
    answer.answered = true;
    // The "ok:" prefix keeps a successful reply apart from a failure whose message has the same
    // words.
    answer.text = reply ? "ok:" + *reply : reply.error().message;
  });
  return answer;
}

Answer dispatch(const CommandDispatcher& dispatcher, std::string page, std::string command,
                std::string arguments = "{}", std::string web_view = "main") {
  return dispatch(dispatcher, from_top_frame(std::move(page), std::move(command),
                                             std::move(arguments), std::move(web_view)));
}

struct Case {
  const char* page;
  const char* command;
  const char* failure;
};

TEST(CommandDispatcher, WithNothingGrantedEveryRequestFailsAsAccessControlSays) {
  // A null gate grants nothing. The second argument lists full plugin command names, and the cases
  // show that a listed command is still refused.
  const CommandDispatcher dispatcher(nullptr, {"plugin:log|log", "plugin:dialog|message"});
  // The page decides how "greet" fails: from the web page it stops at the access check, while from
  // the built-in page, with no manifest, it passes and fails only because no such command exists.
  const Case cases[] = {
      {kServicePage, "plugin:dialog|message", "Command plugin:dialog|message not allowed by ACL"},
      {kServicePage, "greet", "Command greet not allowed by ACL"},
      {kBuiltinPage, "plugin:log|log", "Command plugin:log|log not allowed by ACL"},
      {kBuiltinPage, "greet", "Command greet not found"},
      // The channel-data request is never refused, and nothing was addressed to this page.
      {kServicePage, "plugin:__channel|fetch", "no channel data for this page"},
  };
  for (const auto& test : cases) {
    auto answer = dispatch(dispatcher, test.page, test.command);
    EXPECT_TRUE(answer.answered) << test.command;
    EXPECT_EQ(answer.text, test.failure) << test.page << " " << test.command;
  }
}

TEST(CommandDispatcher, GrantedCommandsReachDispatchAndAManifestClosesApplicationCommands) {
  // With everything granted the failure moves on to the lookup: an unknown plugin is reported by
  // the plugin's name, an unknown application command by the whole command.
  const CommandDispatcher open(std::make_shared<AllowEverything>(), {"plugin:log|log"});
  EXPECT_EQ(dispatch(open, kServicePage, "plugin:nothing|x").text, "plugin nothing not found");
  EXPECT_EQ(dispatch(open, kServicePage, "greet").text, "Command greet not found");

  const CommandDispatcher manifest(std::make_shared<ManifestOnly>(), {});
  EXPECT_EQ(dispatch(manifest, kBuiltinPage, "greet").text, "Command greet not allowed by ACL");
}

// Only the top frame's own document of one of our pages or of a web page is ever judged.
// Every other sender is dropped with one line, whatever it asks and even when the access
// tables would grant everything.
TEST(CommandDispatcher, RequestsFromAnyOtherSenderAreDroppedWithOneLine) {
  // The gate grants everything, so a request that gets no answer was stopped before access was
  // considered.
  const CommandDispatcher dispatcher(std::make_shared<AllowEverything>(), {});
  auto other_frame = from_top_frame(kServicePage, "greet");
  other_frame.from_top_frame = false;
  auto sandboxed = from_top_frame(kServicePage, "greet");
  sandboxed.page_origin = "null";
  auto claims_another_origin = from_top_frame(kServicePage, "greet");
  claims_another_origin.page_origin = "https://other.example";
  auto no_origin = from_top_frame(kBuiltinPage, "greet");
  no_origin.page_origin.clear();
  auto other_shell_host = from_top_frame("dovra-shell://other/index.html", "greet");
  auto oversized = from_top_frame(kServicePage, "greet");
  // The arguments themselves are still "{}"; the flag alone must be enough to drop the request.
  oversized.arguments_too_large = true;
  // The pairs hold copies, which is why other_frame can be sent again after the loop.
  const std::pair<const char*, CommandRequest> cases[] = {
      {"a subframe", other_frame},
      {"a sandboxed top document", sandboxed},
      {"an origin that is not the URL's", claims_another_origin},
      {"no origin", no_origin},
      {"about:blank", from_top_frame("about:blank", "greet")},
      {"about:srcdoc", from_top_frame("about:srcdoc", "greet")},
      {"a data: document", from_top_frame("data:text/html,<p>x</p>", "greet")},
      {"a blob: document", from_top_frame("blob:https://svc.example/1", "greet")},
      {"a file", from_top_frame("file:///etc/hostname", "greet")},
      {"another host under our scheme", other_shell_host},
      {"not a URL", from_top_frame("", "greet")},
      {"arguments past the bound", oversized},
  };
  for (const auto& [name, request] : cases) {
    ::testing::internal::CaptureStderr();
    auto answer = dispatch(dispatcher, request);
    const auto line = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer.answered) << name;
    // One newline means one line was logged for the drop, neither silence nor a line per failed
    // check.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << name << ": " << line;
  }
  ::testing::internal::CaptureStderr();
  (void)dispatch(dispatcher, other_frame);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "dovra: dropped a page command request that carried a wrong bridge key\n");
  // The counterpart to the drops: the same dispatcher does answer the top frame of an https page
  // and of an http page on localhost with a port. "greet" is not registered, so answered is
  // checked and not the text.
  EXPECT_TRUE(dispatch(dispatcher, kServicePage, "greet").answered);
  EXPECT_TRUE(dispatch(dispatcher, "http://localhost:47600/app", "greet").answered);
}

// The channel-data request skips the access check, so it must hand a page only what was
// addressed to its own web view, once, and only by the id it was given.
TEST(CommandDispatcher, ChannelDataGoesOnlyToTheWebViewItWasAddressedToAndOnlyOnce) {
  const CommandDispatcher dispatcher(nullptr, {});
  auto fetch = [&](const std::string& arguments, const std::string& web_view) {
    return dispatch(dispatcher, kServicePage, std::string(kChannelDataCommand), arguments, web_view)
        .text;
  };
  // address stores the text under the web view's label and returns the id by which that view can
  // fetch it.
  const auto for_main = dispatcher.channel_data().address("main", R"({"n":1})");
  const auto for_child = dispatcher.channel_data().address("child-1", R"({"n":2})");
  // The id goes in as a bare JSON number. The quoted form "1" is among the arguments refused
  // below.
  const std::string main_id = R"({"id":)" + std::to_string(for_main) + "}";
  const std::string child_id = R"({"id":)" + std::to_string(for_child) + "}";
  const std::string none = "no channel data for this page";

  // The mismatched fetches run before the matching ones, so the later successes also prove that a
  // refused attempt does not use up the stored text.
  EXPECT_EQ(fetch(child_id, "main"), none);
  EXPECT_EQ(fetch(main_id, "child-1"), none);
  // A lacking id, a wrong JSON type, a negative, a fraction, an unknown number and text that is
  // not JSON all get the same words as a fetch of another view's data.
  for (const auto* arguments : {"{}", "null", "[1]", R"({"id":"1"})", R"({"id":-1})",
                                R"({"id":1.5})", R"({"id":99})", "not json"}) {
    EXPECT_EQ(fetch(arguments, "main"), none) << arguments;
  }
  EXPECT_EQ(fetch(main_id, "main"), R"(ok:{"n":1})");
  // The fetch just before consumed the entry, so the same id from the same view now finds nothing.
  EXPECT_EQ(fetch(main_id, "main"), none);
  EXPECT_EQ(fetch(child_id, "child-1"), R"(ok:{"n":2})");
  // Another frame gets nothing at all, even with the right id.
  const auto for_frame = dispatcher.channel_data().address("main", R"({"n":3})");
  auto request = from_top_frame(kServicePage, std::string(kChannelDataCommand),
                                R"({"id":)" + std::to_string(for_frame) + "}");
  request.from_top_frame = false;
  ::testing::internal::CaptureStderr();
  // The request is dropped before the channel data is looked at, so there is no reply at all, not
  // even the "no channel data" failure. The capture around it keeps the logged line out of the
  // test output.
  EXPECT_FALSE(dispatch(dispatcher, request).answered);
  (void)::testing::internal::GetCapturedStderr();
}

TEST(CommandBridge, ThePageHalfHoldsNoHandleAndTheWorldHalfBoundsWhatItPosts) {
  const auto page = command_bridge_page_script();
  // The script run among the page's own code must not mention the native message handler; only the
  // world script may name it.
  EXPECT_EQ(page.find("messageHandlers"), std::string::npos);
  EXPECT_NE(page.find("Object.freeze({ invoke })"), std::string::npos);
  const auto world = command_bridge_world_script();
  EXPECT_NE(world.find("messageHandlers.dovraBridge"), std::string::npos);
  // 1048576 is 1024 times 1024. The number is matched as written in the script, so a changed bound
  // or a renamed constant fails here.
  EXPECT_NE(world.find("const maxArguments = 1048576;"), std::string::npos);
  EXPECT_EQ(world.find("__DOVRA_"), std::string::npos);
}

TEST(CommandBridge, PagesUnderTheBuiltInSchemeAreLocal) {
  EXPECT_EQ(classify_page(kBuiltinPage), PageOrigin::local);
  EXPECT_EQ(classify_page(kServicePage), PageOrigin::remote);
  // Shares its first letters with the built-in scheme but is another scheme, so matching on
  // "dovra-shell" without the colon would wrongly make it local.
  EXPECT_EQ(classify_page("dovra-shellx://shell/index.html"), PageOrigin::remote);
  EXPECT_EQ(classify_page(""), PageOrigin::remote);
}

}  // namespace
}  // namespace dovra::platform
