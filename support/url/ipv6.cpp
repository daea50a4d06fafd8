/*
 * Converts between IPv6 text and its eight 16-bit pieces. The parser walks a byte cursor over the
 * input, fills pieces from the left and remembers where a "::" stood, then shifts the pieces after
 * it to the right end. The serialiser goes the other way: it first picks the run of zeros to
 * shorten, then writes the pieces in hex. Brackets are not handled here; a "[" or "]" in the input
 * is an error.
 */
#include <cstddef>

#include "support/url/ascii.hpp"
#include "support/url/host_parser.hpp"

namespace dovra::url::detail {
namespace {

// Past-the-end reads as a code point no rule matches.
struct Cursor {
  std::string_view text;
  std::size_t pointer = 0;

  // The cast to unsigned char keeps bytes from 0x80 up from sign-extending into huge values.
  char32_t c() const {
    return pointer < text.size() ? static_cast<unsigned char>(text[pointer]) : kEof;
  }
  bool at_end() const { return pointer >= text.size(); }
  static constexpr char32_t kEof = 0xFFFFFFFF;
};

}  // namespace

Result<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address;
  auto& pieces = address.pieces;
  std::size_t piece_index = 0;
  // Index of the first piece after the "::", unset while none was seen.
  std::optional<std::size_t> compress;
  Cursor in{input};

  // A leading "::" compresses from the very start.
  if (in.c() == ':') {
    if (in.pointer + 1 >= input.size() || input[in.pointer + 1] != ':') {
      return make_error("IPv6-invalid-compression");
    }
    in.pointer += 2;
    // Counting one piece here makes "::" stand for at least one zero piece.
    compress = ++piece_index;
  }

  while (!in.at_end()) {
    if (piece_index == 8) return make_error("IPv6-too-many-pieces");
    if (in.c() == ':') {
      if (compress) return make_error("IPv6-multiple-compression");
      ++in.pointer;
      compress = ++piece_index;
      continue;
    }

    std::uint32_t value = 0;
    std::size_t length = 0;
    // Four digits at most keep the value within 0xFFFF; a fifth digit ends up in the
    // invalid-code-point error below.
    while (length < 4 && is_ascii_hex_digit(in.c())) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_value(in.c()));
      ++in.pointer;
      ++length;
    }

    if (in.c() == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return make_error("IPv4-in-IPv6-invalid-code-point");
      // The digits just read as hex belong to the first decimal number, so step back and read them
      // again.
      in.pointer -= length;
      if (piece_index > 6) return make_error("IPv4-in-IPv6-too-many-pieces");
      int numbers_seen = 0;
      while (!in.at_end()) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (in.c() == '.' && numbers_seen < 4) {
            ++in.pointer;
          } else {
            return make_error("IPv4-in-IPv6-invalid-code-point");
          }
        }
        if (!is_ascii_digit(in.c())) return make_error("IPv4-in-IPv6-invalid-code-point");
        while (is_ascii_digit(in.c())) {
          const auto number = static_cast<std::uint32_t>(in.c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return make_error("IPv4-in-IPv6-invalid-code-point");  // leading zero
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return make_error("IPv4-in-IPv6-out-of-range-part");
          ++in.pointer;
        }
        // Two decimal numbers share a piece, high byte first: "192.168" gives 192 * 256 + 168 =
        // 0xC0A8. This needs the piece to start at zero.
        pieces[piece_index] = static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return make_error("IPv4-in-IPv6-too-few-parts");
      break;
    }
    if (in.c() == ':') {
      ++in.pointer;
      // A single trailing colon is an error, while in "1::" the second colon is still there and is
      // taken at the top of the loop.
      if (in.at_end()) return make_error("IPv6-invalid-code-point");
    } else if (!in.at_end()) {
      return make_error("IPv6-invalid-code-point");
    }
    pieces[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }

  if (compress) {
    // Move the pieces after the "::" to the end.
    std::size_t swaps = piece_index - *compress;
    // For "1::2:3", compress is 2 and piece_index was 4, so two swaps move 3 to index 7 and 2 to
    // index 6, leaving zeros between.
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(pieces[piece_index], pieces[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return make_error("IPv6-too-few-pieces");
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  const auto& pieces = address.pieces;
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && pieces[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // After another piece its own colon is already written, so one more completes the "::".
      out += (i == 0) ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    // Lower-case hex without leading zeros.
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (pieces[i] >> shift) & 0xF;
      // The last digit is written even when zero, so a zero piece prints as "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

}  // namespace dovra::url::detail
