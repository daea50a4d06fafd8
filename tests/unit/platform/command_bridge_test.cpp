#include "platform/command_bridge.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace dovra::platform {
namespace {

constexpr const char* kKey = "0123456789abcdef";
constexpr const char* kServicePage = "https://svc.example/app";
constexpr const char* kBuiltinPage = "dovra-shell://shell/index.html";

class AllowEverything final : public CommandGate {
 public:
  bool allows(const CommandRequest&, PageOrigin) const override { return true; }
};

class ManifestOnly final : public CommandGate {
 public:
  bool allows(const CommandRequest&, PageOrigin) const override { return false; }
  bool has_app_manifest() const override { return true; }
};

struct Answer {
  bool answered = false;
  std::string text;  // "ok:..." or the failure text
};

Answer dispatch(const CommandDispatcher& dispatcher, std::string page, std::string command,
                std::string key = kKey, std::string arguments = "{}",
                std::string web_view = "main") {
  Answer answer;
  dispatcher.dispatch(CommandRequest{.window_label = web_view,
                                     .web_view_label = web_view,
                                     .page_url = std::move(page),
                                     .command = std::move(command),
                                     .arguments_json = std::move(arguments),
                                     .key = std::move(key)},
                      [&](Result<std::string> reply) {
                        answer.answered = true;
                        answer.text = reply ? "ok:" + *reply : reply.error().message;
                      });
  return answer;
}

struct Case {
  const char* page;
  const char* command;
  const char* failure;
};

TEST(CommandDispatcher, WithNothingGrantedEveryRequestFailsAsAccessControlSays) {
  const CommandDispatcher dispatcher(kKey, nullptr, {"plugin:log|log", "plugin:dialog|message"});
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
  const CommandDispatcher open(kKey, std::make_shared<AllowEverything>(), {"plugin:log|log"});
  EXPECT_EQ(dispatch(open, kServicePage, "plugin:nothing|x").text, "plugin nothing not found");
  EXPECT_EQ(dispatch(open, kServicePage, "greet").text, "Command greet not found");

  const CommandDispatcher manifest(kKey, std::make_shared<ManifestOnly>(), {});
  EXPECT_EQ(dispatch(manifest, kBuiltinPage, "greet").text, "Command greet not allowed by ACL");
}

TEST(CommandDispatcher, ARequestWithoutTheKeyIsDroppedWithALineThatNamesNoKey) {
  const CommandDispatcher dispatcher(kKey, std::make_shared<AllowEverything>(), {});
  for (const std::string wrong : {"", "0123456789abcdee", "0123456789abcdef0", "other"}) {
    ::testing::internal::CaptureStderr();
    auto answer = dispatch(dispatcher, kBuiltinPage, "greet", wrong);
    const auto line = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer.answered) << wrong;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.find(kKey), std::string::npos);
    if (!wrong.empty()) {
      EXPECT_EQ(line.find(wrong), std::string::npos) << line;
    }
  }
}

// The channel-data request skips the access check, so it must hand a page only what was
// addressed to its own web view, once, and only by the id it was given.
TEST(CommandDispatcher, ChannelDataGoesOnlyToTheWebViewItWasAddressedToAndOnlyOnce) {
  const CommandDispatcher dispatcher(kKey, nullptr, {});
  auto fetch = [&](const std::string& arguments, const std::string& web_view) {
    return dispatch(dispatcher, kServicePage, std::string(kChannelDataCommand), kKey, arguments,
                    web_view)
        .text;
  };
  const auto for_main = dispatcher.channel_data().address("main", R"({"n":1})");
  const auto for_child = dispatcher.channel_data().address("child-1", R"({"n":2})");
  const std::string main_id = R"({"id":)" + std::to_string(for_main) + "}";
  const std::string child_id = R"({"id":)" + std::to_string(for_child) + "}";
  const std::string none = "no channel data for this page";

  EXPECT_EQ(fetch(child_id, "main"), none);
  EXPECT_EQ(fetch(main_id, "child-1"), none);
  for (const auto* arguments : {"{}", "null", "[1]", R"({"id":"1"})", R"({"id":-1})",
                                R"({"id":1.5})", R"({"id":99})", "not json"}) {
    EXPECT_EQ(fetch(arguments, "main"), none) << arguments;
  }
  EXPECT_EQ(fetch(main_id, "main"), R"(ok:{"n":1})");
  EXPECT_EQ(fetch(main_id, "main"), none);
  EXPECT_EQ(fetch(child_id, "child-1"), R"(ok:{"n":2})");
  // A wrong key still gets nothing at all.
  EXPECT_FALSE(dispatch(dispatcher, kServicePage, std::string(kChannelDataCommand), "x").answered);
}

TEST(CommandBridge, KeysAreRandomAndOnlyTheScriptCarriesThem) {
  const auto key = make_bridge_key();
  EXPECT_EQ(key.size(), 64u);
  EXPECT_NE(key, make_bridge_key());
  const auto script = command_bridge_script(key);
  EXPECT_NE(script.find("\"" + key + "\""), std::string::npos);
  EXPECT_NE(script.find("messageHandlers.dovraBridge"), std::string::npos);
  EXPECT_NE(script.find("Object.freeze({ invoke })"), std::string::npos);
}

TEST(CommandBridge, PagesUnderTheBuiltInSchemeAreLocal) {
  EXPECT_EQ(classify_page(kBuiltinPage), PageOrigin::local);
  EXPECT_EQ(classify_page(kServicePage), PageOrigin::remote);
  EXPECT_EQ(classify_page("dovra-shellx://shell/index.html"), PageOrigin::remote);
  EXPECT_EQ(classify_page(""), PageOrigin::remote);
}

}  // namespace
}  // namespace dovra::platform
