#include "platform/pages/asset_lookup.hpp"

#include <optional>

namespace dovra::platform {
namespace {

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// "%" and two hex digits become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_value(text[i + 1]);
      const auto low = hex_value(text[i + 2]);
      if (high && low) {
        bytes += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

// Replaces every ill-formed UTF-8 sequence by U+FFFD, one per maximal invalid subpart.
std::string replace_invalid_utf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text += bytes[i++];
      continue;
    }
    // Continuation bytes needed, and the allowed range of the first one, which rules out
    // overlong forms, surrogates and values above U+10FFFF.
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      text += kReplacement;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < bytes.size() && end - i <= needed) {
      const auto next = static_cast<unsigned char>(bytes[end]);
      if (next < lower || next > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++end;
    }
    if (end - i == needed + 1) {
      text += bytes.substr(i, end - i);
    } else {
      text += kReplacement;  // the offending byte starts the next round
    }
    i = end;
  }
  return text;
}

}  // namespace

Result<std::string> resolve_asset_key(std::string_view request_path,
                                      const std::function<bool(std::string_view)>& has_asset) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = replace_invalid_utf8(percent_decode(request_path));
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string key = "/" + path;
  for (const auto& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (has_asset(candidate)) return candidate;
  }
  return make_error("asset not found: " + path);
}

}  // namespace dovra::platform
