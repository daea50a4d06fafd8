#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dovra::base64 {

// Standard base64 (RFC 4648 alphabet) with the padding required and canonical last symbols.
// Errors read "Invalid symbol <byte>, offset <n>.", "Invalid input length: <n>.",
// "Invalid last symbol <byte>, offset <n>." or "Invalid padding".
Result<std::vector<std::uint8_t>> decode(std::string_view text);

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

}  // namespace dovra::base64
