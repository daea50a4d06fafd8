/*
 * Decides which bytes must be percent-encoded and writes them as escapes. The encode sets are
 * tables built at compile time, each by adding characters to an earlier one, and every lookup goes
 * through table_for. Tables cover ASCII only; bytes from 0x80 up are encoded whatever the set.
 * Encoding a code point falls back on encoding its UTF-8 bytes.
 */
#include "support/url/percent_encoding.hpp"

#include <array>
#include <cstddef>

#include "support/text/percent_decode.hpp"
#include "support/text/utf8.hpp"
#include "support/url/ascii.hpp"
#include "support/url/url.hpp"

namespace dovra::url::detail {
namespace {

using AsciiTable = std::array<bool, 128>;

constexpr AsciiTable with(AsciiTable table, std::string_view extra) {
  // The extra characters must be ASCII, since the table has only 128 entries.
  for (char c : extra) table[static_cast<std::size_t>(c)] = true;
  return table;
}

constexpr AsciiTable c0_control_table() {
  AsciiTable table{};
  for (std::size_t i = 0; i < 0x20; ++i) table[i] = true;
  table[0x7F] = true;
  return table;
}

constexpr AsciiTable kC0Control = c0_control_table();
constexpr AsciiTable kFragment = with(kC0Control, " \"<>`");
// Built from the control set, not from kFragment, because a query leaves the backtick alone.
constexpr AsciiTable kQuery = with(kC0Control, " \"#<>");
constexpr AsciiTable kSpecialQuery = with(kQuery, "'");
constexpr AsciiTable kPath = with(kQuery, "?^`{}");
constexpr AsciiTable kUserinfo = with(kPath, "/:;=@[\\]|");
constexpr AsciiTable kComponent = with(kUserinfo, "$%&+,");
constexpr AsciiTable kFormUrlencoded = with(kComponent, "!'()~");

constexpr const AsciiTable& table_for(EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control:
      return kC0Control;
    case EncodeSet::fragment:
      return kFragment;
    case EncodeSet::query:
      return kQuery;
    case EncodeSet::special_query:
      return kSpecialQuery;
    case EncodeSet::path:
      return kPath;
    case EncodeSet::userinfo:
      return kUserinfo;
    case EncodeSet::component:
      return kComponent;
    case EncodeSet::form_urlencoded:
      return kFormUrlencoded;
  }
  // Reached only for a value that is not one of the enumerators.
  return kC0Control;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // The range test must come first, as it guards the table index.
  return byte >= 0x80 || table_for(set)[byte];
}

void percent_encode(std::string& out, std::string_view bytes, EncodeSet set) {
  const AsciiTable& table = table_for(set);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // "%" joins the sets only from component on, so with the smaller sets existing escapes are not
    // encoded twice.
    if (byte < 0x80 && !table[byte]) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High half first: 0xE9 gives "%E9".
      out.push_back(kHexUpper[byte >> 4]);
      out.push_back(kHexUpper[byte & 0x0F]);
    }
  }
}

void percent_encode(std::string& out, char32_t code_point, EncodeSet set) {
  if (code_point < 0x80 && !table_for(set)[code_point]) {
    out.push_back(static_cast<char>(code_point));
    return;
  }
  // One code point can give several escapes: U+00E9 is C3 A9 in UTF-8 and becomes "%C3%A9".
  std::string utf8;
  text::append_utf8(utf8, code_point);
  percent_encode(out, utf8, set);
}

}  // namespace dovra::url::detail

namespace dovra::url {

std::string percent_decode(std::string_view input) { return text::percent_decode(input); }

}  // namespace dovra::url
