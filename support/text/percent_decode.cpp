/*
 * Turns percent escapes into bytes in a single pass; decoded output is not scanned again, so
 * "%2541" gives "%41".
 */
#include "support/text/percent_decode.hpp"

#include "support/text/ascii.hpp"

namespace dovra::text {

std::string percent_decode(std::string_view text) {
  std::string bytes;
  // Each escape shrinks three characters to one, so this capacity suffices.
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
        is_ascii_hex_digit(text[i + 2])) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

}  // namespace dovra::text
