// The shell bridge as pages and the service see it: the shell object, the shell cookie, and
// website data that outlives the process.

#include "tests/e2e/harness/shell_test.hpp"

namespace dovra::e2e {
namespace {

using nlohmann::json;
using test_service::RecordedRequest;
using BridgeTest = ShellTest;

TEST_F(BridgeTest, TheAppPageSeesAFrozenShellObjectThatNothingChanges) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";

  const json& shell = app->body.at("shell");
  ASSERT_EQ(shell.at("type"), "object");
  // The comparison is on serialized text, so the order of the keys and the absence of spaces count
  // as well as the values.
  EXPECT_EQ(shell.at("json"), R"({"origin":")" + service().origin() +
                                  R"(","platform":"linux","version":")" + kShellVersion + R"("})");
  EXPECT_EQ(shell.at("keys"), json::array({"origin", "platform", "version"}));
  EXPECT_EQ(shell.at("frozen"), true);
  // Freezing protects the fields of the object, while these attributes protect the name that holds
  // it: it can be neither reassigned nor redefined or deleted, and it stays out of enumeration.
  EXPECT_EQ(shell.at("property"),
            json({{"writable", false}, {"enumerable", false}, {"configurable", false}}));
  // The page reports its own attempts to change the object. The loop names each attempt that was
  // not refused, while this check covers the object's state after them.
  EXPECT_EQ(shell.at("tampering").at("unchanged"), true);
  for (const auto& [attempt, refused] : shell.at("tampering").at("refused").items()) {
    EXPECT_EQ(refused, true) << attempt << " was not refused with a TypeError";
  }
}

TEST_F(BridgeTest, TheServiceGetsTheShellCookieFromTheAppPageOn) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";
  EXPECT_TRUE(carries_cookie(app->body.at("cookie"), "dovra_shell=linux"))
      << "document.cookie: " << app->body.at("cookie");

  // The search below starts one past the /app request, so that request cannot count as its own
  // successor: with /app at index 3 it looks from index 4 on. The page's document.cookie was
  // checked above; this checks what is really sent.
  const auto app_request = index_of(service().record().requests(), "/app");
  ASSERT_TRUE(app_request.has_value());
  const auto next = service().record().wait_for_request(
      [](const RecordedRequest& request) { return request.host.starts_with("localhost:"); },
      kShortTimeout, *app_request + 1);
  ASSERT_TRUE(next.has_value()) << "no request followed /app";
  EXPECT_TRUE(carries_cookie(next->cookie, "dovra_shell=linux"))
      << next->path << " came with cookie '" << next->cookie << "'";
}

TEST_F(BridgeTest, AnAppPageInAFrameSeesNoShellObject) {
  ASSERT_TRUE(launch_shell().ok());
  const auto frame = service().record().wait_for_page_report("frame", kPageTimeout);
  ASSERT_TRUE(frame.has_value()) << "the framed page never reported";
  // The page reports the type as text, so "undefined" means the name does not exist in the frame,
  // as opposed to being null or an empty object.
  EXPECT_EQ(frame->body.at("shell").at("type"), "undefined");
}

TEST_F(BridgeTest, ACookieOfTheServiceSurvivesARestartOfTheShell) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  // /app set it; once a request carries it, the web engine has it.
  ASSERT_TRUE(service().record().wait_for_request(
      [](const RecordedRequest& request) { return carries_cookie(request.cookie, "session=abc"); },
      kShortTimeout))
      << "the session cookie was never sent back";

  // The count is taken after the first shell has stopped and before the second starts. The later
  // wait skips that many requests, so the first run's /app cannot be mistaken for the second's.
  stop_shell();
  const std::size_t second_run = request_count();
  ASSERT_TRUE(launch_shell().ok());
  const auto app = service().record().wait_for_path("/app", kPageTimeout, second_run);
  ASSERT_TRUE(app.has_value()) << "the second launch never reached /app";
  // The cookie is checked on the request for /app, before its response can set it again, so it
  // must have been kept from the first run.
  EXPECT_TRUE(carries_cookie(app->cookie, "session=abc")) << "cookie: '" << app->cookie << "'";
  EXPECT_TRUE(carries_cookie(app->cookie, "dovra_shell=linux"))
      << "cookie: '" << app->cookie << "'";
}

}  // namespace
}  // namespace dovra::e2e
