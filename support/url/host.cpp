/*
 * Turns the host part of a URL into one of five typed forms and writes such a host back as text.
 * parse_host picks the path: brackets mean IPv6, an opaque host keeps its text, and anything else
 * is percent-decoded, converted to an ASCII domain and checked for forbidden characters. Only then
 * is the last label examined, which decides between an IPv4 address and a domain name. Errors from
 * each step are returned unchanged.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/text/percent_decode.hpp"
#include "support/text/utf8.hpp"
#include "support/url/ascii.hpp"
#include "support/url/host_parser.hpp"
#include "support/url/percent_encoding.hpp"

namespace dovra::url::detail {
namespace {

// Returns at least one part, even for empty input, so callers may use back() straight away.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

std::optional<unsigned> digit_value(char c, unsigned radix) {
  const auto code = static_cast<unsigned char>(c);
  if (!is_ascii_hex_digit(code)) return std::nullopt;
  const auto value = static_cast<unsigned>(hex_value(code));
  if (value >= radix) return std::nullopt;
  return value;
}

// "0x" prefix: hexadecimal; leading "0": octal; else decimal. "0x" alone is zero.
// The value saturates just above 2^32, which is out of range wherever it stands.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // Both prefix tests need two characters, so a lone "0" stays decimal. "0x" leaves no digits, and
  // the loop then returns zero.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : input) {
    const std::optional<unsigned> digit = digit_value(c, radix);
    if (!digit) return std::nullopt;
    // Capping after every digit keeps the product far below 64-bit overflow, however long the
    // input is.
    value = std::min(value * radix + *digit, kSaturated);
  }
  return value;
}

// Opaque hosts keep their text, percent-encoding what must be.
Result<Host> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return make_error("host-invalid-code-point");
    }
  }
  if (input.empty()) return Host{EmptyHost{}};
  std::string text;
  percent_encode(text, input, EncodeSet::c0_control);
  return Host{OpaqueHost{std::move(text)}};
}

}  // namespace

bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone are enough, even if they do not form a valid number: "09" is bad octal, yet it
  // counts here, so the host fails in parse_ipv4 instead of passing as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<Ipv4> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();  // one trailing dot is fine
  if (parts.size() > 4) return make_error("IPv4-too-many-parts");

  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return make_error("IPv4-non-numeric-part");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return make_error("IPv4-out-of-range-part");
  }
  // The last number fills all the bytes the earlier parts left.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  // With three parts the limit is 1 << 16, so "1.2.65535" fits and "1.2.65536" does not. With four
  // parts it is 256, with one 1 << 32.
  if (numbers.back() >= limit) return make_error("IPv4-out-of-range-part");

  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // Earlier parts fill the address from the top byte down: "1.2.3" gives 3 + (1 << 24) + (2 <<
    // 16), which is 1.2.0.3.
    address += numbers[i] << (8 * (3 - i));
  }
  return Ipv4{static_cast<std::uint32_t>(address)};
}

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  // Tested before is_opaque, so bracketed addresses are parsed alike for both kinds of host.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return make_error("IPv6-unclosed");
    Result<Ipv6> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    return Host{*address};
  }
  if (is_opaque) return parse_opaque_host(input);

  const std::string domain = text::to_valid_utf8(text::percent_decode(input));
  Result<std::string> ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return ascii_domain.error();
  // This has to follow decoding and conversion, since an escape such as "%2F" reveals its slash
  // only then.
  for (char c : *ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return make_error("domain-invalid-code-point");
    }
  }
  if (ends_in_a_number(*ascii_domain)) {
    Result<Ipv4> address = parse_ipv4(*ascii_domain);
    if (!address) return address.error();
    return Host{*address};
  }
  return Host{Domain{std::move(*ascii_domain)}};
}

}  // namespace dovra::url::detail

namespace dovra::url {

std::string serialize_host(const Host& host) {
  struct Serializer {
    std::string operator()(const Domain& domain) const { return domain.name; }
    std::string operator()(const Ipv4& ipv4) const {
      std::string out;
      for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4.address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
      }
      return out;
    }
    std::string operator()(const Ipv6& ipv6) const {
      return "[" + detail::serialize_ipv6(ipv6) + "]";
    }
    std::string operator()(const OpaqueHost& opaque) const { return opaque.text; }
    std::string operator()(const EmptyHost&) const { return {}; }
  };
  return std::visit(Serializer{}, host);
}

}  // namespace dovra::url
