#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dovra::harness {

// Whole-file helpers for records that other processes write; a missing file reads as empty.
std::string read_file(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace dovra::harness
