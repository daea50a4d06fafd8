/*
 * Checks parsing, printing and two orderings of versions. The comparison operators follow
 * precedence and ignore build metadata; compare_release starts from the same order and uses build
 * metadata to separate versions that tie. The versions to compare come from must_parse, which
 * reports an unexpected parse failure together with its text.
 */
#include "support/semver/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovra::semver {
namespace {

// A failed parse is recorded but does not stop the test; the caller goes on with a default
// Version.
Version must_parse(const std::string& text) {
  auto parsed = parse(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().message);
  return parsed.ok() ? *parsed : Version{};
}

TEST(SemverParse, SplitsEveryPart) {
  // The identifier 01a may start with a zero because it holds a letter, and 007 may because it is
  // build metadata. A purely numeric pre-release identifier such as 01 is refused further down.
  const auto version = must_parse("1.22.333-beta.01a.7+build.007.x-y");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 22u);
  EXPECT_EQ(version.patch, 333u);
  EXPECT_EQ(version.pre_release, "beta.01a.7");
  EXPECT_EQ(version.build, "build.007.x-y");
}

TEST(SemverParse, AcceptsLargestNumbersAndHyphenatedIdentifiers) {
  // The major number is 2^64 - 1, the largest that fits 64 bits; one more is among the rejected
  // texts below.
  const auto version = must_parse("18446744073709551615.0.0-x-y-z.--");
  EXPECT_EQ(version.major, 18446744073709551615u);
  EXPECT_EQ(version.pre_release, "x-y-z.--");
  EXPECT_EQ(must_parse("1.0.0+21AF26D3----117B344092BD").build, "21AF26D3----117B344092BD");
}

TEST(SemverParse, RoundTripsThroughText) {
  for (const std::string text :
       {"0.1.1", "1.0.0-rc.1", "1.0.0+001", "2.3.4-alpha.0+exp.sha.5114f85"}) {
    EXPECT_EQ(must_parse(text).to_string(), text);
  }
}

TEST(SemverParse, RejectsMalformedText) {
  const std::vector<std::string> rejected = {
      "",           "1",         "1.2",       "1.2.3.4",    "v1.2.3",
      " 1.2.3",     "1.2.3 ",    "01.2.3",    "1.02.3",     "1.2.03",
      "1.2.3-",     "1.2.3+",    "1.2.3-01",  "1.2.3-a..b", "1.2.3-a.",
      "1.2.3+a..b", "1.2.3-a_b", "1.2.3+a+b", "1..3",       "-1.2.3",
      "1.2.-3",     "a.b.c",     "1.2.3-é",   "1.2.x",      "18446744073709551616.0.0",
  };
  for (const auto& text : rejected) {
    const auto parsed = parse(text);
    EXPECT_FALSE(parsed.ok()) << '"' << text << "\" parsed as " << parsed->to_string();
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.error().message.find('\n'), std::string::npos);
    }
  }
}

TEST(SemverOrder, FollowsPrecedenceChain) {
  // Each entry ranks strictly below the next.
  const std::vector<std::string> ascending = {
      "0.9.99",
      "1.0.0-0.3.7",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.1.0",
      "1.10.0",
      "2.0.0",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  // Neighbours are compared both ways, and the bound on i + 1 keeps the second index inside the
  // list.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = must_parse(ascending[i]);
    const auto higher = must_parse(ascending[i + 1]);
    EXPECT_LT(lower, higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(higher, lower) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemverOrder, ComparesIdentifiersByKind) {
  // Numeric identifiers compare as numbers, not as text; uppercase sorts before lowercase.
  EXPECT_LT(must_parse("1.0.0-9"), must_parse("1.0.0-10"));
  EXPECT_LT(must_parse("1.0.0-999"), must_parse("1.0.0-a"));
  EXPECT_LT(must_parse("1.0.0-Z"), must_parse("1.0.0-a"));
  EXPECT_LT(must_parse("1.0.0-a1"), must_parse("1.0.0-a10"));
  // An identifier with a letter in it compares as text, so a10 comes before a9 because 1 sorts
  // before 9.
  EXPECT_LT(must_parse("1.0.0-a10"), must_parse("1.0.0-a9"));
}

TEST(SemverOrder, IgnoresBuildMetadata) {
  // Equality follows precedence too, so two equal versions can still differ in their text.
  EXPECT_EQ(must_parse("1.0.0+a"), must_parse("1.0.0+b"));
  EXPECT_EQ(must_parse("1.0.0-rc.1+x"), must_parse("1.0.0-rc.1"));
  EXPECT_LT(must_parse("1.0.0-rc.1+zzz"), must_parse("1.0.0+aaa"));
  EXPECT_NE(must_parse("1.0.0-rc.1"), must_parse("1.0.0-rc.01a"));
}

TEST(SemverRelease, DropsLowerCaseVPrefixesOnly) {
  // This == would not notice lost build metadata, which is why the next checks compare the full
  // text.
  EXPECT_EQ(must_parse("1.2.0"), *parse_release("v1.2.0"));
  EXPECT_EQ(parse_release("vvv1.2.0-rc.1+7")->to_string(), "1.2.0-rc.1+7");
  EXPECT_EQ(parse_release("1.2.0")->to_string(), "1.2.0");
  // An upper-case V stays and fails to parse; "v" leaves nothing to parse, and "v 1.2.0" leaves a
  // leading space.
  for (const std::string text : {"V1.2.0", "v", "", "v 1.2.0", "1.2.0v"}) {
    EXPECT_FALSE(parse_release(text).ok()) << text;
  }
  EXPECT_EQ(drop_v_prefix("vv2"), "2");
  EXPECT_EQ(drop_v_prefix("Vv2"), "Vv2");
}

// A version without build metadata ranks below the same version with it. Numeric identifiers come
// before text, and a longer list ranks above its own prefix: a, then a.1, then a.1.0.
TEST(SemverRelease, RanksBuildMetadataAfterPrecedence) {
  // Each entry ranks strictly below the next in the release order.
  const std::vector<std::string> ascending = {
      "0.1.0",     "0.1.1-rc.1",  "0.1.1-rc.1+1", "0.1.1",        "0.1.1+1",
      "0.1.1+2",   "0.1.1+7",     "0.1.1+10",     "0.1.1+010",    "0.1.1+a",
      "0.1.1+a.1", "0.1.1+a.1.0", "0.1.1+b",      "0.1.2-beta+z", "0.1.2",
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = must_parse(ascending[i]);
    const auto higher = must_parse(ascending[i + 1]);
    EXPECT_EQ(compare_release(lower, higher), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_release(higher, lower), std::strong_ordering::greater)
        << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemverRelease, LeadingZerosRankAboveTheSameValue) {
  // Leading zeros break a tie between equal values, so 01 ranks above 1. The value is compared
  // first: 007 is 7 and stays below 8 in spite of its length.
  EXPECT_EQ(compare_release(must_parse("1.0.0+01"), must_parse("1.0.0+1")),
            std::strong_ordering::greater);
  EXPECT_EQ(compare_release(must_parse("1.0.0+0"), must_parse("1.0.0+00")),
            std::strong_ordering::less);
  EXPECT_EQ(compare_release(must_parse("1.0.0+007"), must_parse("1.0.0+8")),
            std::strong_ordering::less);
  EXPECT_EQ(compare_release(must_parse("1.0.0+x.01"), must_parse("1.0.0+x.01")),
            std::strong_ordering::equal);
  // Precedence itself still ignores build metadata.
  EXPECT_EQ(must_parse("1.0.0+01"), must_parse("1.0.0+1"));
}

}  // namespace
}  // namespace dovra::semver
