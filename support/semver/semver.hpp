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
  std::string build;        // ignored in comparisons

  std::string to_string() const;
  // Precedence order; build metadata plays no part.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

Result<Version> parse(std::string_view text);

}  // namespace dovra::semver
