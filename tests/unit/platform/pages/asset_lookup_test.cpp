/*
 * Checks how a requested path is turned into the key of an embedded asset. Each test supplies a
 * predicate that says which keys exist, either the built-in configuration's or a fixed set, and
 * compares the resolved keys with a table. The predicate alone decides what is found, so the order
 * of the attempts and the decoding can be tested with made-up names. Failure is possible only when
 * the index page itself is absent.
 */
#include "platform/pages/asset_lookup.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/builtin_config.hpp"

namespace dovra::platform {
namespace {

struct LookupCase {
  std::string request;
  std::string expected_key;
};

// The ASSERT leaves only this helper: a request that fails to resolve skips the rest of its table,
// while the calling test goes on.
void expect_resolves(const std::function<bool(std::string_view)>& has_asset,
                     const std::vector<LookupCase>& cases) {
  for (const auto& [request, expected_key] : cases) {
    const auto key = resolve_asset_key(request, has_asset);
    ASSERT_TRUE(key.ok()) << request << ": " << key.error().message;
    EXPECT_EQ(*key, expected_key) << "request " << request;
  }
}

TEST(AssetLookup, ResolvesRequestsAgainstTheBuiltinPages) {
  auto config = config::BuiltinConfig::create();
  ASSERT_TRUE(config.ok()) << config.error().message;
  const auto has_asset = [&config](std::string_view key) { return config->has_asset(key); };
  // Outer slashes do not matter and escapes are decoded before the lookup: "/%69con.svg" becomes
  // "/icon.svg". What matches nothing, such as "/app/inbox" or "/splash.js%" with its stray
  // percent sign, gets the index page instead of an error.
  expect_resolves(has_asset, {
                                 {"/", "/index.html"},           {"", "/index.html"},
                                 {"/index.html", "/index.html"}, {"index.html", "/index.html"},
                                 {"/index", "/index.html"},      {"/index.html/", "/index.html"},
                                 {"/missing", "/index.html"},    {"/app", "/index.html"},
                                 {"/app/", "/index.html"},       {"/app/inbox", "/index.html"},
                                 {"/splash.js", "/splash.js"},   {"/splash.js/", "/splash.js"},
                                 {"/icon.svg", "/icon.svg"},     {"/%69con.svg", "/icon.svg"},
                                 {"/icon%2esvg", "/icon.svg"},   {"/%73plash%2Ejs", "/splash.js"},
                                 {"/%FF", "/index.html"},        {"/splash.js%", "/index.html"},
                                 {"//", "/index.html"},
                             });
}

class FixedAssets {
 public:
  // std::less<> lets the set be searched with a string_view without making a string for each
  // lookup.
  explicit FixedAssets(std::set<std::string, std::less<>> keys) : keys_(std::move(keys)) {}
  bool operator()(std::string_view key) const { return keys_.contains(key); }

 private:
  std::set<std::string, std::less<>> keys_;
};

TEST(AssetLookup, TriesHtmlThenFolderIndexThenTheIndexPage) {
  // The overlaps show the order: "/guide" exists as it stands and beats "/guide.html",
  // "/about.html" beats "/about/index.html", and "/docs" has only its folder index.
  const FixedAssets assets({"/index.html", "/guide", "/guide.html", "/about.html",
                            "/about/index.html", "/docs/index.html"});
  expect_resolves(assets, {
                              {"/guide", "/guide"},
                              {"/about", "/about.html"},
                              {"/docs", "/docs/index.html"},
                              {"/docs/", "/docs/index.html"},
                              {"/docs/index", "/docs/index.html"},
                              {"/guide.htm", "/index.html"},
                          });
}

// "/" followed by `count` replacement characters and ".txt".
std::string replaced_key(int count) {
  std::string key = "/";
  // These three bytes are U+FFFD in UTF-8.
  for (int i = 0; i < count; ++i) key += "\xEF\xBF\xBD";
  return key + ".txt";
}

TEST(AssetLookup, DecodesPercentEscapesIntoUtf8) {
  // "/%zz" and "/%2" are keys because malformed escapes stay as written. With "/index.html"
  // present, a wrongly decoded request shows up as that key and not as an error.
  const FixedAssets assets({"/index.html", "/caf\xC3\xA9.txt", "/a b", "/%zz", "/%2",
                            "/\xF0\x9F\x98\x80.txt", replaced_key(1), replaced_key(2),
                            replaced_key(3), replaced_key(4)});
  // A cut-off but valid start counts once: F0 9F 98 gives one replacement character. In E0 80 80
  // the second byte may not follow E0, so each byte is replaced, giving three. The same goes for
  // the surrogate ED A0 80, and for F4 90 80 80, which lies past U+10FFFF and gives four.
  expect_resolves(assets, {
                              {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
                              {"/caf%c3%a9.txt", "/caf\xC3\xA9.txt"},
                              {"/a%20b", "/a b"},
                              {"/%zz", "/%zz"},
                              {"/%2", "/%2"},
                              {"/%F0%9F%98%80.txt", "/\xF0\x9F\x98\x80.txt"},
                              // One replacement character per maximal invalid subpart.
                              {"/%FF.txt", replaced_key(1)},
                              {"/%C3.txt", replaced_key(1)},
                              {"/%F0%9F%98.txt", replaced_key(1)},
                              {"/%C3%C3.txt", replaced_key(2)},
                              {"/%E0%80%80.txt", replaced_key(3)},
                              {"/%ED%A0%80.txt", replaced_key(3)},
                              {"/%F4%90%80%80.txt", replaced_key(4)},
                          });
}

TEST(AssetLookup, FailsOnlyWithoutAnIndexPage) {
  // Without an index page an exact match still resolves, as the fallback is not needed.
  const FixedAssets assets({"/splash.js"});
  EXPECT_EQ(resolve_asset_key("/splash.js", assets).value(), "/splash.js");

  const auto missing = resolve_asset_key("/nothing/", assets);
  ASSERT_FALSE(missing.ok());
  // The message names the request without its outer slashes; the bare "/" below is reported as
  // index.html.
  EXPECT_EQ(missing.error().message, "asset not found: nothing");

  const auto root = resolve_asset_key("/", assets);
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().message, "asset not found: index.html");
}

}  // namespace
}  // namespace dovra::platform
