/*
 * Loads files as raw bytes, renders bytes as C++ source text and puts finished text in place
 * through a temporary file. The two formatters only build strings; the file functions report
 * failure through Result.
 */
#include "tools/generated_source.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace dovra::tools {

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot open " + path.string());
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) return make_error("cannot read " + path.string());
  return bytes;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
  auto temporary = path;
  // Appending to the whole name turns a.cpp into a.cpp.tmp in the same directory, so the rename
  // below never has to cross directories.
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a late write error is caught by the test below, before the
    // old file is replaced.
    out.close();
    if (!out) return make_error("cannot write " + temporary.string());
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) return make_error("cannot replace " + path.string() + ": " + error.message());
  return {};
}

std::string byte_table(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPerLine = 16;
  std::string text;
  // A byte takes six characters and the first of a line four more: 16 bytes need 16 * 6 + 4 = 100.
  text.reserve(bytes.size() * 6 + bytes.size() / kPerLine * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += i % kPerLine == 0 ? "\n    " : " ";
    std::array<char, 8> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%02x,", bytes[i]);
    text += hex.data();
  }
  return text;
}

std::string string_literal(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    // Through unsigned char, byte 0xe9 is 233 and is written as \351, even where plain char is
    // signed.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      literal += c;
    } else {
      // Three octal digits always end the escape, whatever character follows.
      std::array<char, 8> octal{};
      std::snprintf(octal.data(), octal.size(), "\\%03o", byte);
      literal += octal.data();
    }
  }
  return literal + "\"";
}

}  // namespace dovra::tools
