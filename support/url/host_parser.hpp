#pragma once

// Host parsing: domains (through IDNA), IPv4 in all its number forms, IPv6,
// opaque hosts of non-special URLs.

#include <string>
#include <string_view>

#include "support/result.hpp"
#include "support/url/url.hpp"

namespace dovra::url::detail {

// Parses the host text of a URL (UTF-8, still percent-encoded). Opaque parsing
// is for non-special schemes. On failure the error message is the validation
// error's name.
Result<Host> parse_host(std::string_view input, bool is_opaque);

Result<Ipv4> parse_ipv4(std::string_view input);
Result<Ipv6> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const Ipv6& address);

// A domain whose last label is a number must be an IPv4 address.
bool ends_in_a_number(std::string_view input);

// Domain to ASCII with the relaxed flags the URL parser uses (UTF-8 in).
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace dovra::url::detail
