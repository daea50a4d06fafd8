#pragma once

// ASCII character classes and case folding. Work on char and char32_t alike; bytes and code
// points outside ASCII belong to no class and keep their case.

#include <cstddef>
#include <string_view>

namespace dovra::text {

template <class C>
constexpr bool is_ascii_digit(C c) {
  return c >= C('0') && c <= C('9');
}
template <class C>
constexpr bool is_ascii_alpha(C c) {
  return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z'));
}
template <class C>
constexpr bool is_ascii_alphanumeric(C c) {
  return is_ascii_digit(c) || is_ascii_alpha(c);
}
template <class C>
constexpr bool is_ascii_hex_digit(C c) {
  return is_ascii_digit(c) || (c >= C('a') && c <= C('f')) || (c >= C('A') && c <= C('F'));
}
// Tab, line feed, form feed, carriage return and space.
template <class C>
constexpr bool is_ascii_white_space(C c) {
  return c == C('\t') || c == C('\n') || c == C('\f') || c == C('\r') || c == C(' ');
}

template <class C>
constexpr C ascii_lower(C c) {
  return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c + ('a' - 'A')) : c;
}
template <class C>
constexpr C ascii_upper(C c) {
  return (c >= C('a') && c <= C('z')) ? static_cast<C>(c - ('a' - 'A')) : c;
}

// The value of a hex digit, or -1 for any other character.
template <class C>
constexpr int hex_value(C c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - C('0'));
  if (c >= C('a') && c <= C('f')) return static_cast<int>(c - C('a')) + 10;
  if (c >= C('A') && c <= C('F')) return static_cast<int>(c - C('A')) + 10;
  return -1;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace dovra::text
