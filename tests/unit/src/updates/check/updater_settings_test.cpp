/*
 * Parses small JSON objects into updater settings and derives the release address from an
 * application URL, checking both against literal values. The settings tests read fields only from
 * a result that is ok, and otherwise compare the error text. The endpoint test feeds url::parse
 * into release_endpoint and compares the resulting href. The tests share no state, so their order
 * does not matter.
 */
#include "src/updates/check/updater_settings.hpp"

#include <gtest/gtest.h>

#include "src/updates/check/release_endpoint.hpp"

namespace dovra::updates {
namespace {

TEST(UpdaterSettings, ReadsBothSpellings) {
  auto camel = read_updater_settings(nlohmann::json::parse(
      R"({"pubkey": "key", "requireSignedVersion": true, "allowDowngrades": true,
          "dangerousInsecureTransportProtocol": true, "windows": {"installMode": "passive"}})"));
  ASSERT_TRUE(camel.ok()) << camel.error().message;
  EXPECT_EQ(camel->pubkey, "key");
  EXPECT_TRUE(camel->require_signed_version);
  EXPECT_TRUE(camel->allow_downgrades);
  EXPECT_TRUE(camel->insecure_transport);
  EXPECT_TRUE(camel->updates_enabled());

  // There is no pubkey here, so updates stay disabled although all four switches are on.
  auto kebab = read_updater_settings(nlohmann::json::parse(
      R"({"require-signed-version": true, "allow-downgrades": true,
          "dangerous-accept-invalid-certs": true, "dangerous-accept-invalid-hostnames": true})"));
  ASSERT_TRUE(kebab.ok());
  EXPECT_TRUE(kebab->require_signed_version);
  EXPECT_TRUE(kebab->allow_downgrades);
  EXPECT_TRUE(kebab->accept_invalid_certs);
  EXPECT_TRUE(kebab->accept_invalid_hostnames);
  EXPECT_FALSE(kebab->updates_enabled());
}

TEST(UpdaterSettings, AbsentKeysAreOffAndWrongTypesFail) {
  auto empty = read_updater_settings(nlohmann::json::object());
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->require_signed_version);
  EXPECT_FALSE(empty->allow_downgrades);
  EXPECT_FALSE(empty->updates_enabled());

  EXPECT_EQ(read_updater_settings(nlohmann::json::parse(R"({"pubkey": 1})")).error().message,
            "updater setting `pubkey` must be a string");
  // The input uses the dashed spelling while the message names the camel-case key, so both
  // spellings report an error under one name.
  EXPECT_EQ(read_updater_settings(nlohmann::json::parse(R"({"allow-downgrades": "yes"})"))
                .error()
                .message,
            "updater setting `allowDowngrades` must be a boolean");
  // An array is valid JSON without keys; it must fail rather than pass as an object whose settings
  // are all absent.
  EXPECT_FALSE(read_updater_settings(nlohmann::json::array()).ok());
}

TEST(ReleaseEndpoint, KeepsSchemeUserHostAndPortOnly) {
  // User, port and scheme survive while path, query and fragment go: the third URL keeps u:p@ and
  // :8443 but loses /a/b/ and #f. The API path replaces the old path and is not appended to it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://svc.example/base?x=1", "https://svc.example/api/desktop/releases/latest"},
      {"https://svc.example", "https://svc.example/api/desktop/releases/latest"},
      {"https://u:p@svc.example:8443/a/b/#f",
       "https://u:p@svc.example:8443/api/desktop/releases/latest"},
      {"http://localhost:47613/app", "http://localhost:47613/api/desktop/releases/latest"},
  };
  for (const auto& [app, endpoint] : cases) {
    const auto app_url = url::parse(app);
    ASSERT_TRUE(app_url.ok());
    const auto resolved = release_endpoint(*app_url);
    ASSERT_TRUE(resolved.ok()) << app;
    EXPECT_EQ(resolved->href(), endpoint);
  }
  // A mailto URL has no host to put the API path on.
  EXPECT_FALSE(release_endpoint(*url::parse("mailto:a@b.example")).ok());
}

}  // namespace
}  // namespace dovra::updates
