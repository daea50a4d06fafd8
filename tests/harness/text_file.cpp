/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged, and splits or searches the
 * text by line.
 */
#include "tests/harness/text_file.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace dovra::harness {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // For a file that did not open this inserts nothing, and the result is "".
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  // "a\nb" and "a\nb\n" both give two lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

std::size_t count_lines_with(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
    // A line holding the text twice counts once.
    return line.find(text) != std::string::npos;
  }));
}

}  // namespace dovra::harness
