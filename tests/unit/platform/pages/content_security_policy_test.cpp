#include "platform/pages/content_security_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovra::platform {
namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src 'self' https: http://localhost:*; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'";
const std::vector<std::string> kDigest = {"'sha256-AAAA'"};

// Hands out 101, 102, ... so every nonce can be told apart.
NonceSource counting_nonces() {
  return [next = std::uint64_t{100}]() mutable -> Result<std::uint64_t> { return ++next; };
}

CompletedPage complete(std::string_view policy, const std::vector<std::string>& digests,
                       std::string_view page) {
  auto completed = complete_policy(policy, digests, page, counting_nonces());
  EXPECT_TRUE(completed.ok()) << completed.error().message;
  return completed.ok() ? *completed : CompletedPage{};
}

TEST(PagePolicy, AdmitsTheScriptDigestAndOneStyleNonce) {
  const auto completed =
      complete(kPolicy, kDigest, "<style nonce=\"__SHELL_STYLE_NONCE__\">p{}</style>");
  EXPECT_EQ(completed.page, "<style nonce=\"101\">p{}</style>");
  EXPECT_EQ(completed.policy,
            "default-src 'self'; connect-src 'self' https: http://localhost:*; "
            "img-src 'self' data:; style-src 'self' 'unsafe-inline' 'nonce-101'; "
            "script-src 'self' 'sha256-AAAA'");
}

TEST(PagePolicy, GivesEveryPlaceholderItsOwnNonce) {
  const auto completed = complete(
      kPolicy, {},
      "__SHELL_STYLE_NONCE__ __SHELL_SCRIPT_NONCE__ __SHELL_STYLE_NONCE____SHELL_STYLE_NONCE__");
  EXPECT_EQ(completed.page, "102 101 103104");
  EXPECT_EQ(completed.policy,
            "default-src 'self'; connect-src 'self' https: http://localhost:*; "
            "img-src 'self' data:; "
            "style-src 'self' 'unsafe-inline' 'nonce-102' 'nonce-103' 'nonce-104'; "
            "script-src 'self' 'nonce-101'");
}

TEST(PagePolicy, LeavesPoliciesWithoutDigestsOrPlaceholdersAsTheyAre) {
  const auto completed = complete(kPolicy, {}, "<p>no placeholders</p>");
  EXPECT_EQ(completed.page, "<p>no placeholders</p>");
  EXPECT_EQ(completed.policy, kPolicy);
}

TEST(PagePolicy, NormalisesDirectivesAndExtendsExistingOnes) {
  struct Case {
    std::string policy;
    std::string page;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {" default-src  'none' ;;\tscript-src https://cdn.example ; ", "",
       "default-src 'none'; script-src https://cdn.example 'self' 'sha256-AAAA'"},
      {"SCRIPT-SRC 'self' 'unsafe-eval'", "", "SCRIPT-SRC 'self' 'unsafe-eval' 'sha256-AAAA'"},
      {"default-src 'self'", "__SHELL_STYLE_NONCE__",
       "default-src 'self'; script-src 'self' 'sha256-AAAA'; style-src 'self' 'nonce-101'"},
      {"", "", "script-src 'self' 'sha256-AAAA'"},
  };
  for (const auto& [policy, page, expected] : cases) {
    EXPECT_EQ(complete(policy, kDigest, page).policy, expected) << '"' << policy << '"';
  }
}

TEST(PagePolicy, FailsWhenNoNonceCanBeMade) {
  const NonceSource broken = []() -> Result<std::uint64_t> { return make_error("no entropy"); };
  const auto completed = complete_policy(kPolicy, kDigest, "__SHELL_STYLE_NONCE__", broken);
  ASSERT_FALSE(completed.ok());
  EXPECT_EQ(completed.error().message, "no entropy");
}

}  // namespace
}  // namespace dovra::platform
