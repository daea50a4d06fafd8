#pragma once

// Percent-encode sets and percent-encoding of UTF-8 bytes.

#include <string>
#include <string_view>

namespace dovra::url::detail {

// Each set contains the one before it, except special_query (query plus ').
enum class EncodeSet {
  c0_control,      // C0 controls and everything above U+007E
  fragment,        // + space " < > `
  query,           // C0 control + space " # < >
  special_query,   // query + '
  path,            // query + ? ^ ` { }
  userinfo,        // path + / : ; = @ [ \ ] |
  component,       // userinfo + $ % & + ,
  form_urlencoded  // component + ! ' ( ) ~
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the bytes, each byte in the set written as %XX (upper-case hex).
void percent_encode(std::string& out, std::string_view bytes, EncodeSet set);

// Appends the UTF-8 form of one code point, percent-encoded.
void percent_encode(std::string& out, char32_t code_point, EncodeSet set);

}  // namespace dovra::url::detail
