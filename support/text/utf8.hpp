#pragma once

// UTF-8 read the way browsers read bytes as text: each maximal invalid subsequence becomes
// one U+FFFD, so any bytes give valid text.

#include <cstddef>
#include <string>
#include <string_view>

namespace dovra::text {

std::u32string decode_utf8(std::string_view bytes);

// The same decoding written back as UTF-8: valid text is returned unchanged.
std::string to_valid_utf8(std::string_view bytes);

// Whether the bytes are UTF-8 text as they stand (no overlong forms, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

// The longest prefix of valid UTF-8 text that is at most max_bytes long and ends on a
// character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace dovra::text
