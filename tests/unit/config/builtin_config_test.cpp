/*
 * Checks the configuration compiled into the shell against the build's inputs. A fixture creates a
 * fresh configuration for each test; expected values come from literals, from macros set by the
 * build, or from the page sources on disk. Embedded pages must equal their source files byte for
 * byte, and the script digest is computed again from the served script, so that the policy and the
 * page can't drift apart.
 */
#include "config/builtin_config.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace dovra::config {
namespace {

class BuiltinConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = BuiltinConfig::create();
    // A fatal failure in SetUp keeps the test body from running, so no test reads a configuration
    // that wasn't created.
    ASSERT_TRUE(created.ok()) << created.error().message;
    config_ = std::move(*created);
  }
  const BuiltinConfig& config() const { return config_; }

 private:
  BuiltinConfig config_;
};

// Opened in binary mode so that line ends aren't translated before the comparison. A missing file
// fails the test here and yields an empty string.
std::string read_source(const std::string& name) {
  std::ifstream in(std::string(DOVRA_PAGE_ASSETS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a digest the way a content security policy lists it. The 32 bytes become 44 base64
// characters with padding, and "'sha256-" and the closing quote add 8 and 1, which makes the 53
// characters checked below. Policies use the standard alphabet, hence the ORIGINAL variant.
std::string sha256_policy_source(const std::string& content) {
  // sodium_init returns 1 when the library was already initialised, so just a negative result is a
  // failure.
  EXPECT_GE(sodium_init(), 0);
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(content.data()),
                     content.size());
  std::array<char, 64> base64{};
  sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64.data()) + "'";
}

TEST_F(BuiltinConfigTest, CarriesIdentityWithParsedVersion) {
  const auto& identity = config().identity();
  EXPECT_EQ(identity.product_name, "Dovra");
  EXPECT_EQ(identity.bundle_identifier, "com.dovra.desktop");
  // The build's DOVRA_VERSION, 0.1.1 unless a publisher sets another.
  EXPECT_EQ(identity.version, DOVRA_EXPECTED_VERSION);

  const auto& package = identity.package;
  EXPECT_EQ(package.name, identity.product_name);
  EXPECT_EQ(package.package_name, "dovra");
  EXPECT_EQ(package.description, "Dovra for macOS and Windows");
  EXPECT_EQ(package.authors, "Dovra");
  const auto expected = semver::parse(DOVRA_EXPECTED_VERSION);
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(semver::compare_release(package.version, *expected), std::strong_ordering::equal);
  // Comparing the text as well catches what a comparison of release numbers alone might leave out.
  EXPECT_EQ(package.version.to_string(), identity.version);
}

TEST_F(BuiltinConfigTest, CarriesSecuritySettings) {
  const auto& security = config().security();
  EXPECT_EQ(security.content_security_policy,
            "default-src 'self'; connect-src 'self' https: http://localhost:*; "
            "img-src 'self' data:; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(security.content_security_policy.size(), 120u);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_FALSE(security.global_interface);
  EXPECT_EQ(security.pattern, "direct");
}

TEST_F(BuiltinConfigTest, ServiceSettingsExistForDeepLinkAndUpdaterOnly) {
  const auto* deep_link = config().service_settings("deep-link");
  ASSERT_NE(deep_link, nullptr);
  EXPECT_EQ(*deep_link, nlohmann::json::parse(R"({"desktop": {"schemes": ["dovra"]}})"));

  const auto* updater = config().service_settings("updater");
  ASSERT_NE(updater, nullptr);
  // Present even when the build has no key (then empty, and no update cycle starts).
  ASSERT_TRUE(updater->contains("pubkey"));
  EXPECT_EQ(updater->at("pubkey"), DOVRA_EXPECTED_PUBKEY);
  // The key depends on the build, so it is checked apart and removed from a copy. The rest is
  // compared as a whole, which makes an added setting fail too.
  auto without_key = *updater;
  without_key.erase("pubkey");
  EXPECT_EQ(without_key,
            nlohmann::json::parse(
                R"({"requireSignedVersion": true, "windows": {"installMode": "passive"}})"));

  // Names are matched exactly: other case, a trailing space or an underscore for the hyphen finds
  // nothing.
  for (const auto* name : {"", "log", "window-state", "Deep-Link", "updater ", "deep_link"}) {
    EXPECT_EQ(config().service_settings(name), nullptr) << '"' << name << '"';
  }
}

TEST_F(BuiltinConfigTest, CarriesTheUpdaterExtraCaOfTheBuildOnly) {
  const std::string file = DOVRA_EXPECTED_EXTRA_CA;
  // The macro holds the path of the certificate file given to the build, not its content. A build
  // without one must carry no extra certificate.
  if (file.empty()) {
    EXPECT_TRUE(config().updater_extra_ca_pem().empty());
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  EXPECT_EQ(config().updater_extra_ca_pem(),
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST_F(BuiltinConfigTest, ServesEmbeddedPagesExactlyAsWritten) {
  for (const auto* name : {"index.html", "connection.html", "splash.js", "icon.svg"}) {
    const auto key = std::string("/") + name;
    EXPECT_TRUE(config().has_asset(key)) << key;
    EXPECT_EQ(config().asset(key), read_source(name)) << key;
  }
}

TEST_F(BuiltinConfigTest, AssetKeysAreExactAbsolutePaths) {
  // Near misses of "/index.html": no leading slash, a doubled one, a trailing one, other case, no
  // extension. Both lookups must agree on each, since a caller may ask either.
  for (const auto* path : {"index.html", "splash.js", "/missing", "/", "", "/index", "/INDEX.HTML",
                           "/index.html/", "//index.html"}) {
    EXPECT_FALSE(config().has_asset(path)) << path;
    EXPECT_EQ(config().asset(path), std::nullopt) << path;
  }
}

TEST_F(BuiltinConfigTest, AdmitsTheServedSplashScriptByItsDigest) {
  const auto script = config().asset("/splash.js");
  ASSERT_TRUE(script.has_value());
  const auto& digests = config().global_script_digests();
  // Exactly one digest is expected, so another script allowed on every page has to be added here
  // knowingly.
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests.front(), sha256_policy_source(*script));
  EXPECT_EQ(digests.front().size(), 53u);

  EXPECT_TRUE(config().page_script_digests("/index.html").empty());
}

TEST_F(BuiltinConfigTest, DefaultWindowIconIsStraightRgba) {
  const auto& icon = config().default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);

  // Pixels are stored row by row with four bytes each, so pixel (10, 16) starts at (16 * 32 + 10)
  // * 4 = 2088.
  const auto pixel = [&icon](std::size_t x, std::size_t y) {
    const auto* p = &icon.rgba[(y * icon.width + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "rounded corner";
  EXPECT_EQ(pixel(0, 16), (std::array<int, 4>{0x18, 0x18, 0x1B, 255})) << "background";
  EXPECT_EQ(pixel(10, 16), (std::array<int, 4>{255, 255, 255, 255})) << "mark";
  // Not premultiplied: an edge pixel of the corner keeps the background colour.
  const auto edge = pixel(2, 0);
  EXPECT_GT(edge[3], 0);
  EXPECT_LT(edge[3], 255);
  // Premultiplied colour would be scaled by alpha: at alpha 128, 0x18 (24) would drop to 12, well
  // outside the tolerance of 2.
  EXPECT_NEAR(edge[0], 0x18, 2);
  EXPECT_NEAR(edge[2], 0x1B, 2);
}

}  // namespace
}  // namespace dovra::config
