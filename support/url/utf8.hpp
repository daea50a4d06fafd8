#pragma once

// UTF-8 decoding with replacement, the way browsers read bytes as text.

#include <string>
#include <string_view>

namespace dovra::url::detail {

// Decodes UTF-8; each maximal invalid subsequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// The same decoding, written back as (now valid) UTF-8.
std::string to_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace dovra::url::detail
