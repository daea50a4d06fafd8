#pragma once

// Code point classes the URL grammar is written in.

#include <string_view>

#include "support/text/ascii.hpp"

namespace dovra::url::detail {

using text::ascii_lower;
using text::hex_value;
using text::is_ascii_alpha;
using text::is_ascii_alphanumeric;
using text::is_ascii_digit;
using text::is_ascii_hex_digit;

// Characters a host may never contain, in any scheme.
constexpr bool is_forbidden_host_code_point(char32_t c) {
  return c == 0 ||
         std::u32string_view(U"\t\n\r #/:<>?@[\\]^|").find(c) != std::u32string_view::npos;
}

// Characters a domain (a host of a special URL) may never contain.
constexpr bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

}  // namespace dovra::url::detail
