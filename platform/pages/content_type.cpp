/*
 * Works out a Content-Type from an asset's leading bytes and its key. Sniffing runs from the most
 * specific evidence to the least: binary signatures, WebP, HTML and XML openings, byte order
 * marks, then a scan for control bytes. content_type_for combines this with the extension table,
 * and a specific sniffed type beats the extension. The extension decides only when sniffing ends
 * in plain text or in nothing.
 */
#include "platform/pages/content_type.hpp"

#include <algorithm>
#include <array>

#include "support/text/ascii.hpp"

namespace dovra::platform {
namespace {

constexpr std::string_view kPlainText = "text/plain";

// The bytes may include zeros. Entries that begin with one give their length explicitly, because a
// view made from a bare literal would end at the first zero and match everything.
struct Signature {
  std::string_view bytes;
  std::string_view type;
};

// Leading bytes of binary formats, matched exactly.
constexpr std::array kBinarySignatures{
    Signature{"\x89PNG\r\n\x1A\n", "image/png"},
    Signature{"\xFF\xD8\xFF", "image/jpeg"},
    Signature{"GIF87a", "image/gif"},
    Signature{"GIF89a", "image/gif"},
    Signature{"BM", "image/bmp"},
    Signature{std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    Signature{"%PDF-", "application/pdf"},
    Signature{"PK\x03\x04", "application/zip"},
    Signature{"\x1F\x8B\x08", "application/gzip"},
    Signature{"wOFF", "font/woff"},
    Signature{"wOF2", "font/woff2"},
    Signature{std::string_view("\x00\x61sm", 4), "application/wasm"},
};

// Tags that mark a document as HTML when one of them opens it (after white space) and is
// followed by a space or ">".
constexpr std::array<std::string_view, 17> kHtmlOpenings{
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
};

// The character after the tag must exist before it is read, so content that ends right after "<p"
// does not count. Checking it also keeps "<B" from matching "<body>", which is matched by its own
// entry instead.
bool opens_as_html(std::string_view start) {
  return std::any_of(kHtmlOpenings.begin(), kHtmlOpenings.end(), [start](auto opening) {
    if (!text::starts_with_ignoring_ascii_case(start, opening) || start.size() == opening.size()) {
      return false;
    }
    const char after = start[opening.size()];
    return after == ' ' || after == '>';
  });
}

// Control bytes that never occur in text (tab, line feeds, form feed and escape aside).
bool is_binary_byte(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and pass the first comparison,
  // turning every UTF-8 text with accents into binary.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) ||
         (byte >= 0x1C && byte <= 0x1F);
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::string_view content) {
  // Only the leading bytes count, as a browser would see them.
  constexpr std::size_t kHeaderLength = 1445;
  // Later bytes have no influence: a control byte beyond this length does not stop content from
  // being plain text.
  content = content.substr(0, kHeaderLength);

  for (const auto& signature : kBinarySignatures) {
    if (content.starts_with(signature.bytes)) return signature.type;
  }
  // Bytes 4 to 7 hold the RIFF chunk size and are skipped. The length test comes first because
  // substr throws when its start lies beyond the end.
  if (content.size() >= 14 && content.starts_with("RIFF") && content.substr(8, 6) == "WEBPVP") {
    return "image/webp";
  }

  const auto first_non_space =
      std::find_if_not(content.begin(), content.end(), text::is_ascii_white_space<char>);
  const std::string_view start(first_non_space, content.end());
  if (opens_as_html(start)) return "text/html";
  if (start.starts_with("<?xml")) return "text/xml";

  // Byte order marks announce text whatever follows.
  if (content.starts_with("\xFE\xFF") || content.starts_with("\xFF\xFE") ||
      content.starts_with("\xEF\xBB\xBF")) {
    return kPlainText;
  }
  // Comes after the byte order marks because UTF-16 text usually contains zero bytes, which this
  // scan would take for binary. Empty content has no such byte and counts as plain text.
  if (std::any_of(content.begin(), content.end(), is_binary_byte)) return std::nullopt;
  return kPlainText;
}

std::optional<std::string_view> content_type_for_extension(std::string_view key) {
  struct ExtensionType {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<ExtensionType, 11> kByExtension{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  const auto slash = key.rfind('/');
  // Only the last path segment is searched, so the dot in "/v1.2/readme" is not an extension;
  // "/app.min.js" gives ".js".
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto extension = name.substr(dot);
  for (const auto& [known, type] : kByExtension) {
    if (text::equals_ignoring_ascii_case(extension, known)) {
      return type;
    }
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view key, std::string_view content) {
  // An SVG that starts with "<?xml" would be sniffed as text/xml, and that specific answer would
  // win over the extension, so the key is asked first.
  if (key.ends_with(".svg")) return "image/svg+xml";
  const auto sniffed = sniff_content_type(content);
  // A JPEG stored as "/logo.png" is sent as image/jpeg, while the text of "/data.json" sniffs as
  // plain and takes application/json from its extension.
  if (sniffed && *sniffed != kPlainText) return std::string(*sniffed);
  if (const auto by_extension = content_type_for_extension(key)) {
    return std::string(*by_extension);
  }
  return std::string(sniffed.value_or("application/octet-stream"));
}

}  // namespace dovra::platform
