/*
 * Parses, prints and orders semantic versions. parse cuts the text from the right, build metadata
 * first and then the pre-release, checks the identifiers of each, and reads what remains as three
 * numbers. Ordering goes through one identifier comparison that takes the rule for numbers as a
 * parameter, because pre-release numbers have no leading zeros while build numbers may. The
 * comparisons rely on the checks done by parse; a Version filled in by hand has not been through
 * them.
 */
#include "support/semver/semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace dovra::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text does not count as numeric, although all_of alone would accept it.
bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// Returns at least one part, and keeps empty ones: "" gives one empty part and "1..2" gives three.
// The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

Error invalid(std::string_view text, std::string_view reason) {
  return make_error("invalid semantic version \"" + std::string(text) +
                    "\": " + std::string(reason));
}

Result<std::uint64_t> parse_number(std::string_view whole, std::string_view part,
                                   std::string_view name) {
  if (!is_numeric(part)) return invalid(whole, std::string(name) + " is not a number");
  // A single "0" is valid; "01" is not.
  if (part.size() > 1 && part.front() == '0') {
    return invalid(whole, std::string(name) + " has a leading zero");
  }
  std::uint64_t value = 0;
  const auto [end, status] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Only digits reach this point, so a failure means the value does not fit in 64 bits, as with
  // 18446744073709551616.
  if (status != std::errc{} || end != part.data() + part.size()) {
    return invalid(whole, std::string(name) + " is too large");
  }
  return value;
}

// Pre-release and build identifiers share the character set; only pre-release numbers
// forbid leading zeros.
Result<void> check_identifiers(std::string_view whole, std::string_view identifiers,
                               std::string_view name, bool numbers_without_leading_zero) {
  // Empty input still yields one empty identifier, so "1.0.0-" and "1.0.0+" are rejected here.
  for (const auto identifier : split_dots(identifiers)) {
    if (identifier.empty()) return invalid(whole, std::string(name) + " has an empty identifier");
    if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
      return invalid(whole, std::string(name) + " has a character outside [0-9A-Za-z-]");
    }
    if (numbers_without_leading_zero && is_numeric(identifier) && identifier.size() > 1 &&
        identifier.front() == '0') {
      return invalid(whole, std::string(name) + " has a number with a leading zero");
    }
  }
  return {};
}

// Numeric identifiers carry no leading zeros, so the longer one is the larger.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  // Works on the text, so numbers of any length compare without overflow: "9" is below "10" by
  // length, and equal lengths compare digit by digit.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

using NumberOrder = std::strong_ordering (*)(std::string_view, std::string_view);

// Dot-separated identifiers, one by one: numbers by `numbers`, numbers below words, words by
// their bytes; when one list is the start of the other, the longer one ranks above.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b,
                                         NumberOrder numbers) {
  const auto left = split_dots(a);
  const auto right = split_dots(b);
  const auto common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const bool left_numeric = is_numeric(left[i]);
    const bool right_numeric = is_numeric(right[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (left_numeric && right_numeric) {
      order = numbers(left[i], right[i]);
    } else if (left_numeric != right_numeric) {
      // A number ranks below a word in the same position, so "alpha.1" comes before "alpha.beta".
      order = left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = left[i].compare(right[i]) <=> 0;
    }
    if (order != 0) return order;
  }
  // All shared identifiers were equal, so the count decides: "alpha" ranks below "alpha.1".
  return left.size() <=> right.size();
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  // A version without a pre-release ranks above any of its pre-releases.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  return compare_identifiers(a, b, compare_numbers);
}

// Build metadata numbers may carry leading zeros: compare the values, then the zeros.
std::strong_ordering compare_build_numbers(std::string_view a, std::string_view b) {
  // For text made only of zeros the search returns npos, and min clamps it to the size, leaving an
  // empty digit string that ranks below any nonzero number.
  const auto a_digits = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  const auto b_digits = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  if (const auto order = compare_numbers(a_digits, b_digits); order != 0) return order;
  // Equal values fall back to total length: "007" and "7" both reduce to "7", and 3 characters
  // rank above 1.
  return a.size() <=> b.size();
}

std::strong_ordering compare_build(std::string_view a, std::string_view b) {
  // Unlike pre-release, a version without build metadata ranks below one with some.
  if (a.empty() || b.empty()) return b.empty() <=> a.empty();
  return compare_identifiers(a, b, compare_build_numbers);
}

}  // namespace

std::string_view drop_v_prefix(std::string_view text) {
  // Text holding nothing but "v" characters becomes empty, which parse then rejects.
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  return text;
}

Result<Version> parse_release(std::string_view text) { return parse(drop_v_prefix(text)); }

std::strong_ordering compare_release(const Version& a, const Version& b) {
  if (const auto order = a <=> b; order != 0) return order;
  return compare_build(a.build, b.build);
}

std::string Version::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

// Versions that differ only in build metadata come out equal here, and so under operator== too;
// compare_release tells them apart.
std::strong_ordering Version::operator<=>(const Version& other) const {
  if (const auto order = major <=> other.major; order != 0) return order;
  if (const auto order = minor <=> other.minor; order != 0) return order;
  if (const auto order = patch <=> other.patch; order != 0) return order;
  return compare_pre_release(pre_release, other.pre_release);
}

Result<Version> parse(std::string_view text) {
  if (text.empty()) return invalid(text, "empty text");
  std::string_view rest = text;
  Version version;

  // Build metadata has to come off first because it may contain hyphens: in "1.0.0+a-b" the hyphen
  // would otherwise be taken for the start of a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    if (auto checked = check_identifiers(text, build, "build metadata", false); !checked) {
      return checked.error();
    }
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates, so "1.0.0-x-y" has the pre-release "x-y".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    const auto pre_release = rest.substr(dash + 1);
    if (auto checked = check_identifiers(text, pre_release, "pre-release", true); !checked) {
      return checked.error();
    }
    version.pre_release = std::string(pre_release);
    rest = rest.substr(0, dash);
  }

  const auto core = split_dots(rest);
  if (core.size() != 3) return invalid(text, "expected major.minor.patch");
  auto major = parse_number(text, core[0], "major version");
  if (!major) return major.error();
  auto minor = parse_number(text, core[1], "minor version");
  if (!minor) return minor.error();
  auto patch = parse_number(text, core[2], "patch version");
  if (!patch) return patch.error();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace dovra::semver
