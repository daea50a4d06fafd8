#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

// Helpers shared by the build-time generators that write C++ sources.
namespace dovra::tools {

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Replaces the file in one step, so an interrupted build never leaves half a source behind.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// Initialiser text for a byte array: "0x3c, 0x21, ...", sixteen bytes a line.
std::string byte_table(std::span<const std::uint8_t> bytes);

// A C++ string literal holding exactly the given bytes.
std::string string_literal(std::string_view text);

}  // namespace dovra::tools
