#include "platform/pages/connection_page.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "config/builtin_config.hpp"

namespace dovra::platform {
namespace {

using std::chrono::milliseconds;

constexpr const char* kOrigin = "http://localhost:47600";

TEST(ConnectionTargetTest, OnlyPagesOfTheServiceAreRetried) {
  struct Case {
    const char* failed;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"http://localhost:47600/app", "http://localhost:47600/app"},
      {"http://localhost:47600/app/inbox?tab=unread#top",
       "http://localhost:47600/app/inbox?tab=unread#top"},
      {"HTTP://LOCALHOST:47600/app", "http://localhost:47600/app"},
      {"http://localhost:47600", "http://localhost:47600/"},
      // Other sites, ports, schemes and hosts that only look alike keep the engine's page.
      {"http://localhost:47601/app", std::nullopt},
      {"https://localhost:47600/app", std::nullopt},
      {"http://127.0.0.1:47600/app", std::nullopt},
      {"http://localhost:47600@evil.example/app", std::nullopt},
      {"http://evil.example/?http://localhost:47600/app", std::nullopt},
      {"ws://localhost:47600/app", std::nullopt},
      {"dovra-shell://shell/connection.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection_target(c.failed, kOrigin), c.target) << c.failed;
  }
  EXPECT_EQ(connection_target("http://localhost:47600/app", ""), std::nullopt);
  EXPECT_EQ(connection_target("http://localhost:47600/app", "null"), std::nullopt);
}

TEST(FirstRetryDelayTest, DoublesFromTwoSecondsUpToAMinute) {
  const std::pair<int, long> cases[] = {{0, 2000},  {1, 2000},          {2, 4000},  {3, 8000},
                                        {5, 32000}, {6, 60000},         {7, 60000}, {1000, 60000},
                                        {-3, 2000}, {2147483647, 60000}};
  for (const auto& [failures, expected] : cases) {
    EXPECT_EQ(first_retry_delay(failures), milliseconds(expected)) << failures;
  }
}

class ConnectionPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = config::BuiltinConfig::create();
    ASSERT_TRUE(created.ok()) << created.error().message;
    config_ = std::move(*created);
  }

  std::string page(std::string_view target, milliseconds first_retry = milliseconds(2000)) {
    auto html = connection_page_html(config_, target, first_retry);
    EXPECT_TRUE(html.ok()) << html.error().message;
    return html.ok() ? *html : std::string();
  }

  static std::string match(const std::string& text, const char* pattern) {
    std::smatch found;
    return std::regex_search(text, found, std::regex(pattern)) ? found[1].str() : "";
  }

  config::BuiltinConfig config_;
};

// The page carries its policy itself: its script and styles (the splash page's and its own)
// are admitted by this response's nonces, and its probe may reach the service as the splash
// page's does.
TEST_F(ConnectionPageTest, CarriesItsCompletedPolicyWithFreshNonces) {
  const auto html = page("http://localhost:47600/app");
  EXPECT_EQ(html.find("__SHELL_"), std::string::npos) << "a placeholder was left";
  EXPECT_NE(html.find("--muted-foreground: #71717a"), std::string::npos)
      << "the splash page's look is missing";

  // As the engine reads the attribute.
  const auto policy =
      std::regex_replace(match(html, "http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\""),
                         std::regex("&#39;"), "'");
  const auto script_nonce = match(html, "<script nonce=\"([0-9]+)\">");
  const auto style_nonce = match(html, "<style nonce=\"([0-9]+)\">");
  ASSERT_FALSE(policy.empty());
  ASSERT_FALSE(script_nonce.empty());
  ASSERT_FALSE(style_nonce.empty());
  EXPECT_NE(policy.find("script-src 'self' "), std::string::npos) << policy;
  EXPECT_NE(policy.find("'nonce-" + script_nonce + "'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("'nonce-" + style_nonce + "'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self' https: http://localhost:*"), std::string::npos)
      << policy;

  const auto again = page("http://localhost:47600/app");
  EXPECT_NE(match(again, "<script nonce=\"([0-9]+)\">"), script_nonce) << "two pages share a nonce";
}

TEST_F(ConnectionPageTest, HoldsTheTargetAsTextAndTheFirstWait) {
  const auto html =
      page("http://localhost:47600/app?a=\"><script>alert(1)</script>&b='", milliseconds(8000));
  EXPECT_EQ(
      match(html, "data-target=\"([^\"]*)\""),
      "http://localhost:47600/app?a=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;b=&#39;");
  EXPECT_EQ(match(html, "data-first-retry-ms=\"([0-9]+)\""), "8000");
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);

  // A target that names a placeholder stays text: the policy and the wait are filled first.
  const auto named = page("http://localhost:47600/__SHELL_PAGE_POLICY__/__SHELL_SCRIPT_NONCE__");
  EXPECT_EQ(match(named, "data-target=\"([^\"]*)\""),
            "http://localhost:47600/__SHELL_PAGE_POLICY__/__SHELL_SCRIPT_NONCE__");
  EXPECT_EQ(match(named, "<script nonce=\"([^\"]*)\">").find("__"), std::string::npos);
}

}  // namespace
}  // namespace dovra::platform
