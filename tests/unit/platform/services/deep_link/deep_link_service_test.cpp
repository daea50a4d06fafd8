/*
 * Checks how DeepLinkService picks links out of program arguments, keeps them and announces them.
 * The service first needs its schemes from configure. set_from_arguments then stores links without
 * telling anyone, while publish_from_arguments stores them and also calls the subscribers.
 * current_urls reads the stored list in both cases.
 */
#include "platform/services/deep_link/deep_link_service.hpp"

#include <gtest/gtest.h>

#include "config/builtin_config.hpp"

namespace dovra::platform {
namespace {

std::vector<std::string> hrefs(const std::optional<std::vector<url::Url>>& urls) {
  std::vector<std::string> out;
  // An unset optional and an empty list look the same in the result, so a test that needs the
  // difference asks has_value itself.
  if (urls) {
    for (const auto& link : *urls) out.push_back(link.href());
  }
  return out;
}

void configure_dovra(DeepLinkService& service) {
  const auto settings = nlohmann::json::parse(R"({"desktop": {"schemes": ["dovra"]}})");
  EXPECT_TRUE(service.configure(&settings).ok());
}

TEST(DeepLinkService, ReadsItsSchemesFromItsSettings) {
  DeepLinkService service;
  EXPECT_FALSE(service.configure(nullptr).ok());
  // Each text is valid JSON but breaks one level: not an object, no desktop, no schemes, schemes
  // that is no array, and an entry that is no string.
  for (const char* text : {"[]", "{}", R"({"desktop": {}})", R"({"desktop": {"schemes": "dovra"}})",
                           R"({"desktop": {"schemes": [1]}})"}) {
    const auto settings = nlohmann::json::parse(text);
    EXPECT_FALSE(service.configure(&settings).ok()) << text;
  }
  const auto config = dovra::config::BuiltinConfig::create();
  ASSERT_TRUE(config.ok());
  EXPECT_TRUE(service.configure(config->service_settings("deep-link")).ok());
  service.set_from_arguments(std::vector<std::string>{"dovra", "dovra://open?path=/app"});
  EXPECT_EQ(hrefs(service.current_urls()), std::vector<std::string>{"dovra://open?path=/app"});
}

TEST(DeepLinkService, TakesAbsoluteUrlsOfItsSchemesFromTheArgumentsAfterTheProgram) {
  DeepLinkService service;
  configure_dovra(service);
  EXPECT_FALSE(service.current_urls().has_value());
  service.set_from_arguments(std::vector<std::string>{
      "dovra://open?path=/program", "--flag", "/users/anna/dovra://x", "notes.txt",
      "https://svc.example/app", "DOVRA://open?path=/a", "", "dovra://open?path=/b"});
  EXPECT_EQ(hrefs(service.current_urls()),
            (std::vector<std::string>{"dovra://open?path=/a", "dovra://open?path=/b"}));
  // Reading does not clear; arguments without links change nothing.
  service.set_from_arguments(std::vector<std::string>{"dovra", "notes.txt"});
  EXPECT_EQ(hrefs(service.current_urls()).size(), 2u);
}

TEST(DeepLinkService, PublishReplacesTheCurrentUrlsAndNotifiesWithAJsonArray) {
  DeepLinkService service;
  configure_dovra(service);
  std::vector<std::string> payloads;
  service.subscribe([&](const std::string& payload) { payloads.push_back(payload); });
  // Stored before the publish, so the checks below show two things: this call sent no payload, and
  // publishing replaces the list instead of adding to it.
  service.set_from_arguments(std::vector<std::string>{"dovra", "dovra://open?path=/first"});

  EXPECT_TRUE(service.publish_from_arguments(std::vector<std::string>{
      "dovra", "dovra://open?path=/app", "x", "dovra://open?path=/api/a%20b"}));
  EXPECT_EQ(payloads, std::vector<std::string>{
                          R"(["dovra://open?path=/app","dovra://open?path=/api/a%20b"])"});
  EXPECT_EQ(hrefs(service.current_urls()),
            (std::vector<std::string>{"dovra://open?path=/app", "dovra://open?path=/api/a%20b"}));

  EXPECT_FALSE(service.publish_from_arguments(std::vector<std::string>{"dovra", "/users/anna"}));
  EXPECT_EQ(payloads.size(), 1u) << "a launch without links notifies nobody";
}

}  // namespace
}  // namespace dovra::platform
