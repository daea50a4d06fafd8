#include "src/origin/app_url.hpp"

#include <gtest/gtest.h>

namespace dovra::origin {
namespace {

TEST(AppUrl, ResolvesBuildSettingsAsUrlsAndOrigins) {
  struct Case {
    const char* setting;
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"https://svc.example", "https://svc.example/", "https://svc.example"},
      {"https://svc.example:443/", "https://svc.example/", "https://svc.example"},
      {"https://svc.example:8443", "https://svc.example:8443/", "https://svc.example:8443"},
      {"https://svc.example/base", "https://svc.example/base", "https://svc.example"},
      {"HTTPS://SVC.Example", "https://svc.example/", "https://svc.example"},
      {"http://localhost:47613", "http://localhost:47613/", "http://localhost:47613"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/",
       "https://xn--bcher-kva.example"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_app_url(c.setting);
    ASSERT_TRUE(parsed.ok()) << c.setting;
    EXPECT_EQ(parsed->href(), c.url) << c.setting;
    EXPECT_EQ(parsed->origin().serialize(), c.origin) << c.setting;
  }
}

TEST(AppUrl, TextWithoutSchemeIsRefusedWithTheParseErrorName) {
  auto parsed = parse_app_url("svc.example");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message,
            "DOVRA_APP_URL must be an absolute URL: missing-scheme-non-relative-URL");
}

TEST(AppUrl, CompiledInValueIsResolvedOnceAndShared) {
  const url::Url* first = &app_url();
  EXPECT_EQ(first, &app_url());
  EXPECT_EQ(app_url().href(), "https://svc.example/");
  EXPECT_EQ(app_origin().serialize(), "https://svc.example");
}

TEST(AppUrl, EnvironmentOfTheRunningShellChangesNothing) {
  setenv("DOVRA_APP_URL", "https://elsewhere.example", 1);
  EXPECT_EQ(app_url().href(), "https://svc.example/");
  unsetenv("DOVRA_APP_URL");
}

}  // namespace
}  // namespace dovra::origin
