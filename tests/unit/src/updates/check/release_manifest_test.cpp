#include "src/updates/check/release_manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/updates/check/release_endpoint.hpp"

namespace dovra::updates {
namespace {

const std::vector<std::string> kLinuxKeys = {"linux-x86_64-app", "linux-x86_64"};

Result<ReleaseManifest> read(const std::string& body) {
  auto json = parse_release_json(body);
  if (!json) return json.error();
  return read_release_manifest(*json);
}

std::string entry(const std::string& name) {
  return R"({"url": "https://cdn.example/)" + name + R"(.tar.gz", "signature": "sig-)" + name +
         R"("})";
}

TEST(ReleaseManifest, ReadsFlatAndPerPlatformForms) {
  auto flat = read(R"({"version": "v0.2.0", "notes": "n", "pub_date": "2025-03-01T08:00:00Z",
                       "url": "https://cdn.example/a.tar.gz", "signature": "s"})");
  ASSERT_TRUE(flat.ok()) << flat.error().message;
  EXPECT_EQ(flat->version.to_string(), "0.2.0");
  EXPECT_EQ(flat->notes, "n");
  EXPECT_EQ(flat->pub_date, "2025-03-01T08:00:00Z");
  ASSERT_TRUE(flat->flat.has_value());
  EXPECT_EQ(flat->flat->url.href(), "https://cdn.example/a.tar.gz");
  EXPECT_EQ(flat->flat->signature, "s");

  // With platforms, the top-level url and signature are ignored, even when unusable.
  auto per_platform = read(R"({"name": "1.2.0-beta.1+7", "notes": null, "pub_date": null,
      "url": 7, "platforms": {"linux-x86_64": )" +
                           entry("l") + "}}");
  ASSERT_TRUE(per_platform.ok()) << per_platform.error().message;
  EXPECT_EQ(per_platform->version.to_string(), "1.2.0-beta.1+7");
  EXPECT_FALSE(per_platform->notes.has_value());
  EXPECT_FALSE(per_platform->flat.has_value());
  ASSERT_EQ(per_platform->platforms->size(), 1u);
}

TEST(ReleaseManifest, IgnoresUnknownKeys) {
  auto manifest = read(R"({"version": "1.0.0", "extra": {"x": [1, 2]}, "platforms": {
      "linux-x86_64": {"url": "https://cdn.example/l", "signature": "s", "size": 12}}})");
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;
  EXPECT_EQ(manifest->platforms->at("linux-x86_64").url.href(), "https://cdn.example/l");
}

TEST(ReleaseManifest, RejectsWithTheReadersMessages) {
  const std::string good_url = R"("url": "https://cdn.example/a", "signature": "s")";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"url": "https://cdn.example/a", "signature": "s"})", "missing field `version`"},
      {R"({"version": "1.0.0", "name": "1.0.0", )" + good_url + "}", "duplicate field `version`"},
      {R"({"name": "1.0.0", "version": "2.0.0", )" + good_url + "}", "duplicate field `version`"},
      {R"({"version": "1.0.0", "notes": "a", "notes": "b", )" + good_url + "}",
       "duplicate field `notes`"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": )" + entry("a") +
           R"(, "linux-x86_64": )" + entry("b") + "}}",
       "duplicate field `linux-x86_64`"},
      {R"({"version": "1.0.0", "platforms": null})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "https://cdn.example/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "missing field `url`"},
      {R"({"version": "1.0.0", "platforms": {"other": {"url": "https://cdn.example/a"}}})",
       "missing field `signature`"},
      {R"({"version": "V1.0.0", )" + good_url + "}",
       R"(invalid semantic version "V1.0.0": major version is not a number)"},
      {R"({"version": "1.0", )" + good_url + "}",
       R"(invalid semantic version "1.0": expected major.minor.patch)"},
      {R"({"version": "1.0.0", "pub_date": "2025-03-01 08:00:00Z", )" + good_url + "}",
       "invalid value for `pub_date`: invalid RFC 3339 date-time: expected 'T' between date "
       "and time at offset 10"},
      {R"({"version": "1.0.0", "url": "/relative", "signature": "s"})",
       "invalid value for `url`: missing-scheme-non-relative-URL"},
      {R"({"version": 1, )" + good_url + "}", "invalid type for `version`: expected a string"},
      {R"({"version": "1.0.0", "platforms": [], )" + good_url + "}",
       "invalid type for `platforms`: expected an object or null"},
      {R"(["1.0.0"])", "invalid type: expected a release manifest object"},
  };
  for (const auto& [body, message] : cases) {
    const auto manifest = read(body);
    ASSERT_FALSE(manifest.ok()) << body;
    EXPECT_EQ(manifest.error().message, message) << body;
  }
}

TEST(ReleaseManifest, BodiesThatAreNotJsonFailAsDecoding) {
  for (const std::string body : {"", "not json", "{\"version\": \"1.0.0\"", "{} {}"}) {
    const auto json = parse_release_json(body);
    ASSERT_FALSE(json.ok()) << body;
    EXPECT_TRUE(json.error().message.starts_with("error decoding response body: "))
        << json.error().message;
    EXPECT_EQ(json.error().message.find('\n'), std::string::npos);
  }
}

TEST(ReleaseManifest, DeepNestingIsReadWithoutExhaustingTheStack) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto json = parse_release_json(deep);
  ASSERT_TRUE(json.ok());
  EXPECT_FALSE(read_release_manifest(*json).ok());
}

TEST(TargetKeys, AreTriedInOrderPerSystem) {
  EXPECT_EQ(target_keys(DesktopSystem::gnu_linux), kLinuxKeys);
  EXPECT_EQ(target_keys(DesktopSystem::macos),
            (std::vector<std::string>{"darwin-x86_64-app", "darwin-x86_64"}));
}

TEST(TargetKeys, ChooseTheFirstPresentCandidate) {
  const auto darwin = target_keys(DesktopSystem::macos);
  struct Case {
    std::string platforms;
    std::vector<std::string> keys;
    std::string chosen;  // empty: none
  };
  const std::vector<Case> cases = {
      {R"("darwin-x86_64": )" + entry("plain") + R"(, "darwin-x86_64-app": )" + entry("app"),
       darwin, "darwin-x86_64-app"},
      {R"("darwin-x86_64": )" + entry("plain"), darwin, "darwin-x86_64"},
      {R"("darwin-aarch64": )" + entry("arm"), darwin, ""},
      {R"("linux-x86_64": )" + entry("l") + R"(, "darwin-x86_64": )" + entry("d"), kLinuxKeys,
       "linux-x86_64"},
      {R"("linux-x86_64-app": )" + entry("la") + R"(, "linux-x86_64": )" + entry("l"), kLinuxKeys,
       "linux-x86_64-app"},
  };
  for (const auto& [platforms, keys, chosen] : cases) {
    // The version is not newer than anything: the choice does not depend on it.
    auto manifest = read(R"({"version": "0.0.1", "platforms": {)" + platforms + "}}");
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    const auto archive = choose_archive(*manifest, keys);
    if (chosen.empty()) {
      ASSERT_FALSE(archive.ok());
      EXPECT_EQ(archive.error().message,
                "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` "
                "were found in the response `platforms` object");
    } else {
      ASSERT_TRUE(archive.ok()) << platforms;
      EXPECT_EQ(archive->target, chosen);
    }
  }
}

TEST(TargetKeys, FlatFormAppliesToEveryTarget) {
  auto manifest = read(R"({"version": "1.0.0", "url": "https://cdn.example/a", "signature": "s"})");
  ASSERT_TRUE(manifest.ok());
  for (const auto& keys : {kLinuxKeys, target_keys(DesktopSystem::macos)}) {
    const auto archive = choose_archive(*manifest, keys);
    ASSERT_TRUE(archive.ok());
    EXPECT_EQ(archive->entry.url.href(), "https://cdn.example/a");
    EXPECT_EQ(archive->target, "");
  }
}

}  // namespace
}  // namespace dovra::updates
