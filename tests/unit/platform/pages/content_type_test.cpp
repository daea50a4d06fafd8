#include "platform/pages/content_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovra::platform {
namespace {

struct TypeCase {
  std::string key;
  std::string content;
  std::string expected;
};

TEST(ContentType, SvgByKeyThenContentThenExtension) {
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  const std::vector<TypeCase> cases = {
      // SVG keys win over whatever the content looks like.
      {"/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"/icon.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"/icon.svg", png, "image/svg+xml"},
      // A recognised signature beats the extension.
      {"/index.html", "<!doctype html>\n<html lang=\"en\">", "text/html"},
      {"/page", "\n\t <HTML>", "text/html"},
      {"/page.txt", "<p>hi</p>", "text/html"},
      {"/note.txt", "<!-- note -->", "text/html"},
      {"/feed", "  <?xml version=\"1.0\"?>", "text/xml"},
      {"/logo", png, "image/png"},
      {"/logo.js", png, "image/png"},
      {"/photo", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/anim", "GIF89a...", "image/gif"},
      // Plain text and unrecognised bytes fall back to the extension.
      {"/splash.js", "\"use strict\";\n", "text/javascript"},
      {"/SPLASH.JS", "let x = 1;", "text/javascript"},
      {"/page.html", "Hello", "text/html"},
      {"/style.css", "body { margin: 0; }", "text/css"},
      {"/data.json", "{\"a\": 1}", "application/json"},
      {"/blob.js", std::string("\0\1\2", 3), "text/javascript"},
      {"/page", "<htmlx>", "text/plain"},
      {"/notes", "hello", "text/plain"},
      {"/v1.2/readme", "hello", "text/plain"},
      {"/empty", "", "text/plain"},
      {"/blob", std::string("\0\1\2", 3), "application/octet-stream"},
  };
  for (const auto& [key, content, expected] : cases) {
    EXPECT_EQ(content_type_for(key, content), expected)
        << key << " with " << content.size() << " bytes";
  }
}

TEST(ContentType, SniffsOnlyTheLeadingBytes) {
  // Binary bytes far into a text file do not make it binary.
  const std::string text = std::string(2000, 'a') + std::string("\0\0", 2);
  EXPECT_EQ(sniff_content_type(text), "text/plain");
  EXPECT_EQ(sniff_content_type(std::string("ab\0", 3)), std::nullopt);
}

}  // namespace
}  // namespace dovra::platform
