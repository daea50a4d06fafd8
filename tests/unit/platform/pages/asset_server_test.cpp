#include "platform/pages/asset_server.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "config/builtin_config.hpp"

namespace dovra::platform {
namespace {

class AssetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = config::BuiltinConfig::create();
    ASSERT_TRUE(created.ok()) << created.error().message;
    config_ = std::move(*created);
  }

  AssetResponse serve(std::string_view path) const {
    auto response = serve_asset(config_, path);
    EXPECT_TRUE(response.ok()) << path << ": " << response.error().message;
    return response.ok() ? *response : AssetResponse{};
  }

  config::BuiltinConfig config_;
};

// Directive name -> sources, as a page's engine would read the header.
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> parsed;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const auto end = std::min(policy.find("; ", start), policy.size());
    const auto directive = policy.substr(start, end - start);
    const auto space = directive.find(' ');
    parsed[directive.substr(0, space)] =
        space == std::string::npos ? "" : directive.substr(space + 1);
    start = end + 2;
  }
  return parsed;
}

std::string page_nonce(const std::string& page) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(page, match, std::regex("<style nonce=\"([0-9]+)\">")));
  return match.empty() ? "" : match[1].str();
}

TEST_F(AssetServerTest, ServesScriptsAndIconWithoutPolicy) {
  const auto script = serve("/splash.js");
  EXPECT_EQ(script.body, config_.asset("/splash.js"));
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_EQ(script.content_security_policy, std::nullopt);

  const auto icon = serve("/icon.svg");
  EXPECT_EQ(icon.body, config_.asset("/icon.svg"));
  EXPECT_EQ(icon.content_type, "image/svg+xml");
  EXPECT_EQ(icon.content_security_policy, std::nullopt);
}

TEST_F(AssetServerTest, AnswersUnknownPathsWithTheIndexPage) {
  for (const auto* path : {"/", "/index.html", "/missing", "/app", "/app/"}) {
    const auto page = serve(path);
    EXPECT_EQ(page.content_type, "text/html") << path;
    EXPECT_NE(page.body.find("<title>Dovra</title>"), std::string::npos) << path;
    EXPECT_TRUE(page.content_security_policy.has_value()) << path;
  }
}

TEST_F(AssetServerTest, IndexPagePolicyAdmitsSplashScriptAndItsOwnStyle) {
  const auto page = serve("/");
  ASSERT_TRUE(page.content_security_policy.has_value());
  const auto nonce = page_nonce(page.body);
  ASSERT_FALSE(nonce.empty());
  EXPECT_EQ(page.body.find("__SHELL_STYLE_NONCE__"), std::string::npos);

  const std::map<std::string, std::string> expected = {
      {"default-src", "'self'"},
      {"connect-src", "'self' https: http://localhost:*"},
      {"img-src", "'self' data:"},
      {"style-src", "'self' 'unsafe-inline' 'nonce-" + nonce + "'"},
      {"script-src", "'self' " + config_.global_script_digests().at(0)},
  };
  EXPECT_EQ(directives(*page.content_security_policy), expected);
}

TEST_F(AssetServerTest, EveryIndexResponseCarriesAFreshNonce) {
  const auto first = serve("/index.html");
  const auto second = serve("/index.html");
  const auto first_nonce = page_nonce(first.body);
  const auto second_nonce = page_nonce(second.body);
  EXPECT_NE(first_nonce, second_nonce);
  EXPECT_EQ(directives(*first.content_security_policy)["style-src"],
            "'self' 'unsafe-inline' 'nonce-" + first_nonce + "'");
  EXPECT_EQ(directives(*second.content_security_policy)["style-src"],
            "'self' 'unsafe-inline' 'nonce-" + second_nonce + "'");
}

}  // namespace
}  // namespace dovra::platform
