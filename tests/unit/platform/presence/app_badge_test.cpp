#include "platform/presence/app_badge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dovra::platform::presence {
namespace {

using Kind = Badge::Kind;

struct RequestCase {
  const char* action;
  std::optional<double> value;
  std::optional<Badge> expected;  // none: refused
};

TEST(AppBadge, RequestsBecomeBadgesOrAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const RequestCase cases[] = {
      {"set", 7, Badge{.kind = Kind::count, .count = 7}},
      {"set", 1, Badge{.kind = Kind::count, .count = 1}},
      // As the web's setAppBadge: a fraction is cut to a whole number, and 0 clears.
      {"set", 7.9, Badge{.kind = Kind::count, .count = 7}},
      {"set", 0, Badge{}},
      {"set", 0.5, Badge{}},
      {"set", std::nullopt, Badge{.kind = Kind::flag}},
      {"clear", std::nullopt, Badge{}},
      {"clear", 5, Badge{}},
      // The cap: the number shown stops there and says there are more.
      {"set", 9999, Badge{.kind = Kind::count, .count = 9999}},
      {"set", 10000, Badge{.kind = Kind::count, .count = kMaxBadgeCount, .capped = true}},
      {"set", 9007199254740991.0,
       Badge{.kind = Kind::count, .count = kMaxBadgeCount, .capped = true}},
      {"set", -1, std::nullopt},
      {"set", -0.5, std::nullopt},
      {"set", nan, std::nullopt},
      {"set", infinity, std::nullopt},
      {"set", -infinity, std::nullopt},
      {"set", 9007199254740992.0, std::nullopt},
      {"Set", 1, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + (c.value ? std::to_string(*c.value) : "none"));
    const auto badge = badge_from_request(c.action, c.value);
    ASSERT_EQ(badge.ok(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(*badge, *c.expected);
    }
  }
}

TEST(AppBadge, OnlyTheServicesOwnPagesMaySetIt) {
  constexpr const char* service = "http://localhost:47600";
  struct Case {
    const char* url;
    const char* origin;
    const char* service;
    bool accepted;
  };
  const Case cases[] = {
      {"http://localhost:47600/app", service, service, true},
      {"http://localhost:47600/app/inbox?x#y", service, service, true},
      {"https://svc.example/app", "https://svc.example", "https://svc.example", true},
      // Another port, host or scheme is another origin.
      {"http://localhost:47601/app", "http://localhost:47601", service, false},
      {"http://127.0.0.1:47600/app", "http://127.0.0.1:47600", service, false},
      // The engine's origin and the URL must agree.
      {"http://localhost:47600/app", "http://evil.example", service, false},
      {"http://evil.example/app", service, service, false},
      // Opaque and built-in pages never.
      {"about:blank", "null", service, false},
      {"data:text/html,hi", "null", service, false},
      {"dovra-shell://shell/index.html", "dovra-shell://shell", "dovra-shell://shell", false},
      {"not a url", service, service, false},
      // A window without a service origin takes nothing.
      {"http://localhost:47600/app", service, "", false},
      {"http://localhost:47600/app", "null", "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " from " + c.origin);
    EXPECT_EQ(is_service_page(c.url, c.origin, c.service), c.accepted);
  }
}

TEST(AppBadge, ShowsAsShortText) {
  EXPECT_EQ(badge_text(Badge{}), "");
  EXPECT_EQ(badge_text(Badge{.kind = Kind::count, .count = 7}), "7");
  EXPECT_EQ(badge_text(*badge_from_request("set", 123456)), "9999+");
  EXPECT_EQ(badge_text(Badge{.kind = Kind::flag}), "\xE2\x80\xA2");
}

}  // namespace
}  // namespace dovra::platform::presence
