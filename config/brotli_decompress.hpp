#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dovra::config {

// Decompresses a brotli stream that must yield exactly `size` bytes; nothing when the
// stream is damaged or its length differs.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed,
                                             std::size_t size);

}  // namespace dovra::config
