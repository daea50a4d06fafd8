#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::semver {

// A semantic version (semver.org 2.0.0).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers, empty when none
  std::string build;        // ignored by operator<=>, not by compare_release

  std::string to_string() const;
  // Precedence order; build metadata plays no part.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

Result<Version> parse(std::string_view text);

// Release texts may carry any number of leading lower-case "v" characters ("v1.2.0");
// they are dropped before parsing. A capital "V" is not a prefix.
std::string_view drop_v_prefix(std::string_view text);
Result<Version> parse_release(std::string_view text);

// The order of releases: SemVer precedence, then build metadata, which precedence ignores.
// No build metadata ranks below some; numeric identifiers compare by value and, when equal,
// the one with more leading zeros ranks higher, so two different texts never compare equal.
std::strong_ordering compare_release(const Version& a, const Version& b);

}  // namespace dovra::semver
