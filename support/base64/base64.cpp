/*
 * Converts between bytes and padded base64 text, accepting just one spelling for each byte
 * sequence. Decoding checks symbols, padding and length before it builds any output, then regroups
 * 6-bit values into bytes and checks the bits left over. Encoding zero-fills those same bits, so
 * its output always decodes again. Both directions derive from one alphabet string, which is
 * turned into a reverse lookup table at compile time.
 */
#include "support/base64/base64.hpp"

#include <array>

namespace dovra::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Indexed by unsigned byte, so bytes from 0x80 up find their own slot instead of a negative index.
// 'A' maps to 0 and '/' to 63.
constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr auto kValues = make_values();

Error invalid_symbol(const char* what, unsigned char byte, std::size_t offset) {
  return make_error(std::string(what) + " " + std::to_string(byte) + ", offset " +
                    std::to_string(offset) + ".");
}

}  // namespace

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Symbols first, then only padding.
  std::size_t symbols = 0;
  while (symbols < text.size() && text[symbols] != '=') {
    const auto byte = static_cast<unsigned char>(text[symbols]);
    if (kValues[byte] == kNotInAlphabet) return invalid_symbol("Invalid symbol", byte, symbols);
    ++symbols;
  }
  // "QQ=A" reports byte 61 at offset 2, the first '=', and not the 'A' after it.
  for (std::size_t i = symbols; i < text.size(); ++i) {
    if (text[i] != '=') {
      // Data after padding: the padding itself is out of place.
      return invalid_symbol("Invalid symbol", '=', symbols);
    }
  }
  const std::size_t padding = text.size() - symbols;
  const std::size_t remainder = symbols % 4;
  // A lone leftover symbol holds 6 bits, too few for a byte. "QUJDR" fails here with length 5,
  // while "QUJDR===" fails below as bad padding.
  if (remainder == 1 && padding == 0) {
    return make_error("Invalid input length: " + std::to_string(text.size()) + ".");
  }
  const std::size_t expected_padding = remainder == 0 ? 0 : 4 - remainder;
  if (remainder == 1 || padding != expected_padding) return make_error("Invalid padding");

  std::vector<std::uint8_t> bytes;
  // Each full group of four symbols gives 3 bytes, and a tail of two or three gives at most 2
  // more.
  bytes.reserve(symbols / 4 * 3 + 2);
  // The buffer holds only bits not yet written, at most 12 at once. For "TWE=", 19 and 22 make
  // 1238, which yields byte 77 and leaves 6; adding 4 makes 388, which yields byte 97 and leaves
  // 0.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    buffer = (buffer << 6) | kValues[static_cast<unsigned char>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  // The unused low bits of the last symbol must be zero, so each text has one decoding.
  if (bits > 0 && buffer != 0) {
    // "TWF=" leaves a 1 behind and is refused, although its whole bytes equal those of "TWE=".
    return invalid_symbol("Invalid last symbol", static_cast<unsigned char>(text[symbols - 1]),
                          symbols - 1);
  }
  return bytes;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 0x3F];
  }
  if (const auto rest = bytes.size() - i; rest > 0) {
    // Absent bytes count as zero, which keeps the unused bits clear as decode requires. The single
    // byte 0x4D becomes "TQ==".
    std::uint32_t group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    text += '=';
  }
  return text;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace dovra::base64
