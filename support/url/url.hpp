#pragma once

// WHATWG URL Standard: basic URL parser, serialiser, hosts and origins.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace dovra::url {

struct Domain {
  std::string name;  // ASCII, lower case
  bool operator==(const Domain&) const = default;
};
struct Ipv4 {
  std::uint32_t address = 0;
  bool operator==(const Ipv4&) const = default;
};
struct Ipv6 {
  std::array<std::uint16_t, 8> pieces{};
  bool operator==(const Ipv6&) const = default;
};
struct OpaqueHost {
  std::string text;
  bool operator==(const OpaqueHost&) const = default;
};
struct EmptyHost {
  bool operator==(const EmptyHost&) const = default;
};

using Host = std::variant<Domain, Ipv4, Ipv6, OpaqueHost, EmptyHost>;

// The host serialiser (IPv6 in brackets).
std::string serialize_host(const Host& host);

// Origin: a tuple (scheme, host, port) or opaque. Opaque origins equal nothing, themselves
// included.
class Origin {
 public:
  static Origin opaque() { return Origin{}; }
  static Origin tuple(std::string scheme, Host host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return !tuple_.has_value(); }
  const std::string& scheme() const;  // only for tuple origins
  const Host& host() const;
  std::optional<std::uint16_t> port() const;  // null when the scheme's default
  std::uint16_t effective_port() const;       // port or scheme default

  // ASCII serialisation; "null" for opaque origins.
  std::string serialize() const;

  // Same origin: both tuples and equal in scheme, host and port.
  bool same_origin(const Origin& other) const;

 private:
  struct Tuple {
    std::string scheme;
    Host host;
    std::optional<std::uint16_t> port;
  };
  std::optional<Tuple> tuple_;
};

// The reason a parse failed, named as the URL Standard's validation errors
// (for example "missing-scheme-non-relative-URL", "host-invalid-code-point").
struct ParseError {
  std::string name;
};

class Url {
 public:
  // href, with or without the fragment
  std::string serialize(bool exclude_fragment = false) const;
  const std::string& href() const { return href_; }

  // Components as the URL API's getters return them.
  std::string protocol() const;                          // "https:"
  const std::string& scheme() const { return scheme_; }  // "https"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // with port
  std::string hostname() const;  // without port
  std::string port() const;      // "" when null
  std::string pathname() const;
  std::string search() const;  // "?..." or ""
  std::string hash() const;    // "#..." or ""

  const std::optional<Host>& host_value() const { return host_; }
  std::optional<std::uint16_t> port_value() const { return port_; }
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;

  Origin origin() const;

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend class Parser;
  void refresh_href();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// The basic URL parser. Input may be any bytes; invalid UTF-8 is read as U+FFFD.
Result<Url> parse(std::string_view input, const Url* base = nullptr);
// Same, with the parse error's name on failure.
std::variant<Url, ParseError> parse_detailed(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded parsing.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view input);

// Percent-decoding of a byte string.
std::string percent_decode(std::string_view input);

// Default port of a special scheme, if any.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// An http(s) URL whose origin serialises to `origin`; never for an empty or "null" origin.
bool is_web_page_of(const Url& url, std::string_view origin);

}  // namespace dovra::url
