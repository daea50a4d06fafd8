/*
 * Checks how an address is sorted into the in-app, browser, engine-internal or other class, and
 * what navigation makes of that class. One table of addresses serves two tests: the first expects
 * the class itself, the second the outcome derived from it. Further tests run decide_navigation on
 * a headless shell and look at what the opener received and what was logged. Addresses go through
 * parse_url first, so the classes depend on the normalised form.
 */
#include "src/window/url_class.hpp"

#include <gtest/gtest.h>

#include "src/window/navigation.hpp"
#include "tests/unit/src/headless_shell.hpp"

namespace dovra::window {
namespace {

using testing::parse_url;

// The policy test derives its outcome from `expected` as well, so a new row in the table is
// covered by both tests.
struct Case {
  const char* url;
  UrlClass expected;
};

// The compiled-in app URL of these tests is https://svc.example/.
const Case kCases[] = {
    {"https://svc.example", UrlClass::in_app},
    {"https://svc.example/?tab=1#x", UrlClass::in_app},
    {"https://svc.example/app", UrlClass::in_app},
    {"https://svc.example/app/inbox?id=3", UrlClass::in_app},
    {"https://svc.example/api/items", UrlClass::in_app},
    {"https://svc.example/auth/callback", UrlClass::in_app},
    {"https://svc.example:443/app", UrlClass::in_app},
    {"https://svc.example/apps", UrlClass::browser},
    {"https://svc.example/authorize", UrlClass::browser},
    {"https://svc.example/App", UrlClass::browser},
    {"https://svc.example//app", UrlClass::browser},
    {"https://svc.example/pricing", UrlClass::browser},
    {"http://svc.example/app", UrlClass::browser},
    {"https://cdn.svc.example/app", UrlClass::browser},
    {"https://svc.example:8443/app", UrlClass::browser},
    {"about:blank", UrlClass::engine_internal},
    {"blob:https://svc.example/0f3c", UrlClass::engine_internal},
    {"data:text/plain,hi", UrlClass::engine_internal},
    {"mailto:someone@svc.example", UrlClass::browser},
    {"tel:+15551234", UrlClass::browser},
    {"file:///tmp/a.html", UrlClass::other},
    {"dovra-shell://shell/index.html", UrlClass::engine_internal},
    // Tricky inputs: normalisation decides, never the raw text.
    {"https://user:pw@svc.example/app", UrlClass::in_app},
    {"https://svc.example@evil.example/app", UrlClass::browser},
    {"https:\\\\svc.example\\app\\inbox", UrlClass::in_app},
    {"https://svc.example/app/../pricing", UrlClass::browser},
    {"https://svc.example/pricing/../app", UrlClass::in_app},
    {"https://svc.example/%2e%2e/pricing", UrlClass::browser},
    {"https://svc.example/app/%2e%2e/pricing", UrlClass::browser},
    {"https://svc.example/%61pp", UrlClass::browser},
    {"https://SVC.EXAMPLE./app", UrlClass::browser},
    {"https://SVC.Example/app", UrlClass::in_app},
    {"https://svc.example.evil.example/app", UrlClass::browser},
    {"https://xn--svc-example.example/app", UrlClass::browser},
    {"https://svc．example/app", UrlClass::in_app},
    {"https://svc.example:443/auth", UrlClass::in_app},
    {"wss://svc.example/app", UrlClass::other},
    {"ftp://svc.example/app", UrlClass::other},
    {"javascript:alert(1)", UrlClass::other},
    {"dovra://open?path=/app", UrlClass::other},
    {"blob:https://evil.example/0f3c", UrlClass::engine_internal},
    {"data:text/html,<script>1</script>", UrlClass::engine_internal},
    {"about:srcdoc", UrlClass::engine_internal},
};

TEST(UrlClass, ClassifiesEachUrl) {
  for (const auto& c : kCases) {
    EXPECT_EQ(classify_url(parse_url(c.url)), c.expected) << c.url;
  }
}

TEST(UrlClass, InAppTestComparesHostsByKind) {
  // 2130706433 is 127 * 16,777,216 + 1, and in 0x7f.1 the final number fills the remaining three
  // bytes, so both parse to 127.0.0.1. The name localhost is not resolved and therefore stays a
  // different host.
  const auto app = parse_url("http://127.0.0.1:8080/").origin();
  EXPECT_TRUE(is_in_app_url(parse_url("http://127.0.0.1:8080/app"), app));
  EXPECT_TRUE(is_in_app_url(parse_url("http://2130706433:8080/app"), app));  // same IPv4
  EXPECT_TRUE(is_in_app_url(parse_url("http://0x7f.1:8080/app"), app));
  EXPECT_FALSE(is_in_app_url(parse_url("http://localhost:8080/app"), app));
  // Without a port, http means 80, which is not 8080.
  EXPECT_FALSE(is_in_app_url(parse_url("http://127.0.0.1/app"), app));

  const auto v6 = parse_url("https://[::1]/").origin();
  // 443 is the default port of https and 0:0::1 is another spelling of ::1, so both differences
  // vanish in parsing.
  EXPECT_TRUE(is_in_app_url(parse_url("https://[0:0::1]:443/api"), v6));
  EXPECT_FALSE(is_in_app_url(parse_url("https://[::2]/api"), v6));
}

TEST(NavigationPolicy, AllowsServicePagesAndEngineUrlsAndHandsTheRestToTheBrowser) {
  for (const auto& c : kCases) {
    // The class `other` also maps to hand_to_browser here. That such an address is not really
    // opened is settled later, in decide_navigation, as the next test shows.
    const auto expected =
        (c.expected == UrlClass::in_app || c.expected == UrlClass::engine_internal)
            ? NavigationOutcome::allow
            : NavigationOutcome::hand_to_browser;
    EXPECT_EQ(navigation_outcome(parse_url(c.url)), expected) << c.url;
  }
}

TEST(NavigationPolicy, OpensOnlyBrowserUrlsAndDeniesThemInTheWindow) {
  testing::HeadlessShell shell;
  const auto app = shell.app();
  EXPECT_EQ(decide_navigation(app, parse_url("https://svc.example/app")),
            platform::PolicyDecision::allow);
  EXPECT_EQ(decide_navigation(app, parse_url("about:blank")), platform::PolicyDecision::allow);
  EXPECT_EQ(decide_navigation(app, parse_url("https://svc.example/pricing")),
            platform::PolicyDecision::deny);
  EXPECT_EQ(decide_navigation(app, parse_url("mailto:a@svc.example")),
            platform::PolicyDecision::deny);
  EXPECT_EQ(decide_navigation(app, parse_url("file:///etc/passwd")),
            platform::PolicyDecision::deny);
  EXPECT_EQ(decide_navigation(app, parse_url("ftp://svc.example/x")),
            platform::PolicyDecision::deny);

  // A denied address need not reach the browser: the file: and ftp: ones were denied above but do
  // not appear here. The list keeps the order of the calls.
  EXPECT_EQ(shell.opener().opened(),
            (std::vector<std::string>{"https://svc.example/pricing", "mailto:a@svc.example"}));
  EXPECT_TRUE(shell.log().records().empty());
}

TEST(NavigationPolicy, DecidesBeforeTheOpenerFinishesAndLogsItsFailureWhenItDoes) {
  testing::HeadlessShell shell;
  // Holding completions separates the request to open an address from its result, as with a
  // launcher that is still running.
  shell.opener().hold_completions(true);
  shell.opener().fail_with("xdg-open exited with status 1");
  EXPECT_EQ(decide_navigation(shell.app(), parse_url("https://elsewhere.example/a?b")),
            platform::PolicyDecision::deny);
  // The decision came back without waiting for the opener, so the failure is not known yet and
  // nothing is logged.
  EXPECT_TRUE(shell.log().records().empty());

  // Releases the one held result; the record appears at this point, and it names the full address
  // with its query.
  ASSERT_EQ(shell.opener().complete_held(), 1u);
  const auto records = shell.log().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::LogLevel::error);
  EXPECT_EQ(records[0].target, "dovra::window");
  EXPECT_EQ(records[0].message,
            "could not open https://elsewhere.example/a?b in the browser: xdg-open exited with "
            "status 1");
}

}  // namespace
}  // namespace dovra::window
