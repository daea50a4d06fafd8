/*
 * Follows a deep link from text to a loaded page. A table checks the mapping from link to target
 * on its own; the next tests pass links to the handler on a headless shell and compare the
 * recorded window operations, the loaded URL and the log. The last ones start from launch
 * arguments, where the main window is created before the links are connected. Results are read
 * straight after each call, with no waiting, so handling has to finish before the call returns.
 */
#include "src/deep_link/deep_link.hpp"

#include <gtest/gtest.h>

#include "platform/services/deep_link/deep_link_service.hpp"
#include "src/origin/app_url.hpp"
#include "src/window/main_window.hpp"
#include "tests/unit/src/headless_shell.hpp"

namespace dovra::deep_link {
namespace {

using platform::headless::Operation;
using testing::parse_url;
using Ops = std::vector<std::string>;

// The order of the fields matters: the rows fill them by position and TargetTable unpacks them the
// same way.
struct Case {
  const char* link;
  const char* target;  // null: ignored
};

// The compiled-in app URL of these tests is https://svc.example/.
const Case kCases[] = {
    {"dovra://open?path=/app", "https://svc.example/app"},
    {"dovra://open?path=/", "https://svc.example/"},
    {"DOVRA://open?path=/app", "https://svc.example/app"},
    {"dovra://open/?path=/app", "https://svc.example/app"},
    {"dovra://user:pw@open:99/anything?path=/app#x", "https://svc.example/app"},
    {"dovra://open?path=%2Fapp%2Finbox%3Fid%3D7%23top", "https://svc.example/app/inbox?id=7#top"},
    {"dovra://open?x=1&path=/app&path=/auth", "https://svc.example/app"},
    {"dovra://open?&&pa%74h=/api/items", "https://svc.example/api/items"},
    {"dovra://open?path=%2Fapp%3Fq%3Da%2Bb", "https://svc.example/app?q=a+b"},
    {"dovra://open?path=/auth/../app", "https://svc.example/app"},
    // Not a page of the service, or not a link of the accepted form.
    {"dovra://open?path=/settings", nullptr},
    {"dovra://open?path=/settings&path=/app", nullptr},
    {"dovra://open?path=//other.example/app", nullptr},
    {"dovra://open?path=//svc.example/app", nullptr},
    {"dovra://open?path=/%5Cother.example/app", nullptr},
    {"dovra://open?path=/app+x", nullptr},
    {"dovra://open?path=/app%FF", nullptr},
    {"dovra://open?path=app", nullptr},
    {"dovra:open?path=/app", nullptr},
    {"dovra://OPEN?path=/app", nullptr},
    {"dovra://opens?path=/app", nullptr},
    {"dovra:///open?path=/app", nullptr},
    {"dovra://open?path=", nullptr},
    {"dovra://open?path", nullptr},
    {"dovra://open?", nullptr},
    {"dovra://open", nullptr},
    {"dovra://open#path=/app", nullptr},
    {"https://open?path=/app", nullptr},
    {"dovras://open?path=/app", nullptr},
};

TEST(DeepLink, TargetTable) {
  for (const auto& [link, expected] : kCases) {
    // The first path parameter decides: "path=/app&path=/auth" gives /app, while
    // "path=/settings&path=/app" is refused although its second value would pass. Names and values
    // are percent-decoded, so pa%74h counts as path and %2Fapp%3Fq%3Da%2Bb becomes /app?q=a+b,
    // which is then resolved against the app URL.
    const auto target = deep_link_target(parse_url(link), origin::app_url());
    if (expected == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which is just when target
      // holds a value, so an empty optional is not dereferenced here.
      EXPECT_FALSE(target.has_value()) << link << " gave " << target->href();
    } else {
      // A fatal assertion, because the next line dereferences target; it also ends the whole table
      // at the first accepted link that gives nothing.
      ASSERT_TRUE(target.has_value()) << link;
      EXPECT_EQ(target->href(), expected) << link;
    }
  }
}

TEST(DeepLink, EachAcceptedLinkNavigatesInTurnAndEachOtherIsLogged) {
  testing::HeadlessShell shell;
  ASSERT_TRUE(window::create_main_window(shell.app()).ok());
  // The refused link stands between two accepted ones, so the test also shows that it does not
  // stop the links after it.
  const std::vector<url::Url> links{parse_url("dovra://open?path=/app"),
                                    parse_url("DOVRA://open?path=/settings"),
                                    parse_url("dovra://open?path=/auth/login")};
  handle_deep_links(shell.app(), links);

  // An accepted link brings the window forward and then loads. With two of them the list is 2 + 2
  // * 4 = 10 operations long, and the refused link adds none.
  const Ops bring_forward{"show main", "unminimize main", "focus main"};
  Ops expected{"build main", "show main"};
  for (int i = 0; i < 2; ++i) {
    expected.insert(expected.end(), bring_forward.begin(), bring_forward.end());
    expected.push_back("load main");
  }
  EXPECT_EQ(shell.backend().operations(), expected);
  // The state keeps one URL, so the second load has replaced /app by the time it is read.
  EXPECT_EQ(shell.backend().window_state("main")->loaded_url, "https://svc.example/auth/login");

  const auto records = shell.log().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::LogLevel::warn);
  EXPECT_EQ(records[0].target, "dovra::deep_link");
  // The link was given with the scheme DOVRA; the log shows it in lower case, as the parsed URL is
  // written out and not the text received.
  EXPECT_EQ(records[0].message, "ignored deep link dovra://open?path=/settings");
}

TEST(DeepLink, ClosedMainWindowComesBackThenNavigates) {
  testing::HeadlessShell shell;
  ASSERT_TRUE(window::create_main_window(shell.app()).ok());
  // Closing by the user hides the window and keeps it: the expected list has "hide main" and then
  // another "show main", but no second "build main".
  shell.backend().user_close("main");
  handle_deep_links(shell.app(), std::vector{parse_url("dovra://open?path=/app/inbox")});
  EXPECT_EQ(shell.backend().operations(),
            (Ops{"build main", "show main", "hide main", "closed_to_background", "show main",
                 "unminimize main", "focus main", "load main"}));
  const auto state = shell.backend().window_state("main");
  EXPECT_TRUE(state->visible);
  EXPECT_EQ(state->loaded_url, "https://svc.example/app/inbox");
}

TEST(DeepLink, MissingMainWindowDropsTheLinkAndTheNextOneStillCounts) {
  testing::HeadlessShell shell;
  // No window is created beforehand, so handling the first link has to build one and meets this
  // failure. The second link tries again, succeeds and loads /api/x, so one failed build must not
  // end the batch.
  shell.backend().fail(Operation::build, "out of windows");
  handle_deep_links(shell.app(), std::vector{parse_url("dovra://open?path=/app"),
                                             parse_url("dovra://open?path=/api/x")});
  EXPECT_EQ(shell.backend().window_state("main")->loaded_url, "https://svc.example/api/x");
  const auto records = shell.log().records();
  // The link lost with the failed build gets no record of its own; the reason it was lost is
  // already in the log.
  ASSERT_EQ(records.size(), 1u) << "only the failed build is recorded";
  EXPECT_EQ(records[0].message, "could not open the main window: out of windows");
}

TEST(DeepLink, RefusedLoadIsAnErrorOfTheWindowModule) {
  testing::HeadlessShell shell;
  ASSERT_TRUE(window::create_main_window(shell.app()).ok());
  // The window exists and the link is accepted, so only the load itself fails. That is logged as
  // an error under the window module, unlike a refused link, which is a warning under the
  // deep-link target.
  shell.backend().fail(Operation::load, "web process gone");
  handle_deep_links(shell.app(), std::vector{parse_url("dovra://open?path=/app")});
  const auto records = shell.log().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::LogLevel::error);
  EXPECT_EQ(records[0].target, "dovra::window");
  EXPECT_EQ(records[0].message, "could not navigate the main window: web process gone");
}

TEST(DeepLink, PayloadIsAnArrayOfAbsoluteUrlsOrDroppedWhole) {
  const auto links =
      parse_deep_link_payload(R"(["dovra://open?path=/app", "https://svc.example/x"])");
  ASSERT_TRUE(links.has_value());
  ASSERT_EQ(links->size(), 2u);
  EXPECT_EQ((*links)[0].href(), "dovra://open?path=/app");
  // An empty array is a valid payload that holds no links, which differs from a payload that is
  // refused.
  EXPECT_EQ(parse_deep_link_payload("[]").value().size(), 0u);

  // The cases cover text that is not JSON, a top level that is not an array, and an unclosed
  // array. Where a good link is followed by a number or a relative URL, the good one is not kept
  // either.
  for (const char* payload :
       {"", "garbage", "{}", R"("dovra://open?path=/app")",
        R"({"urls": ["dovra://open?path=/app"]})", R"(["dovra://open?path=/app", 7])",
        R"(["dovra://open?path=/app", "/app"])", R"([["dovra://x"]])",
        R"(["dovra://open?path=/app")"}) {
    EXPECT_FALSE(parse_deep_link_payload(payload).has_value()) << payload;
  }
}

// A shell on the headless platform with the deep-link service, started with these arguments.
struct ShellWithDeepLinks {
  explicit ShellWithDeepLinks(std::vector<std::string> arguments)
      : deep_links(std::make_shared<platform::DeepLinkService>(std::move(arguments))) {
    // The pointer is taken before the move, since the unique_ptr is empty once the builder has the
    // backend.
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    headless = backend.get();
    platform::ApplicationBuilder builder(std::move(backend));
    builder.register_service(deep_links).register_service(log);
    auto config = config::BuiltinConfig::create();
    // EXPECT is used because the fatal ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(config.ok());
    auto built = builder.build(std::make_shared<const config::BuiltinConfig>(std::move(*config)));
    EXPECT_TRUE(built.ok() && built->application);
    application.emplace(std::move(*built->application));
  }
  std::shared_ptr<platform::DeepLinkService> deep_links;
  // The initializer runs before the constructor body, so the builder is given a log that already
  // exists.
  std::shared_ptr<platform::headless::RecordingLog> log =
      std::make_shared<platform::headless::RecordingLog>();
  platform::headless::HeadlessBackend* headless = nullptr;
  // Declared last and so destroyed first, while this struct still holds its services. It is
  // optional because it can be filled only after the build in the constructor body.
  std::optional<platform::Application> application;
};

TEST(DeepLink, LaunchLinksThenLaterOnesReachTheMainWindow) {
  // The launch arguments mix the program path, a link and a plain file name. Only the link has an
  // effect: the single record expected at the end comes from the later launch.
  ShellWithDeepLinks shell({"/usr/bin/dovra", "dovra://open?path=/app/inbox", "notes.txt"});
  auto app = shell.application->handle();
  ASSERT_TRUE(window::create_main_window(app).ok());
  // Connecting delivers the launch links during the call, so the window they navigate is created
  // first.
  connect_deep_links(app);
  EXPECT_EQ(shell.headless->window_state("main")->loaded_url, "https://svc.example/app/inbox");

  // Both links of the later launch are delivered within this call. The refused /pricing comes last
  // and leaves the page loaded by /api/x in place.
  EXPECT_TRUE(shell.deep_links->publish_from_arguments(
      std::vector<std::string>{"dovra", "dovra://open?path=/api/x", "dovra://open?path=/pricing"}));
  EXPECT_EQ(shell.headless->window_state("main")->loaded_url, "https://svc.example/api/x");
  const auto records = shell.log->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "ignored deep link dovra://open?path=/pricing");
}

TEST(DeepLink, LaunchWithoutLinksLoadsNothing) {
  ShellWithDeepLinks shell({"/usr/bin/dovra"});
  auto app = shell.application->handle();
  ASSERT_TRUE(window::create_main_window(app).ok());
  connect_deep_links(app);
  // Without links the window is not even brought forward: there is no "unminimize main" or "focus
  // main" after the build.
  EXPECT_EQ(shell.headless->operations(), (Ops{"build main", "show main"}));
}

}  // namespace
}  // namespace dovra::deep_link
