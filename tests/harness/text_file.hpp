#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dovra::harness {

// Whole-file helpers for records that other processes write; a missing file reads as empty.
std::string read_file(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, const std::string& content);
// How many of the lines hold the text.
std::size_t count_lines_with(const std::vector<std::string>& lines, std::string_view text);

}  // namespace dovra::harness
