/*
 * Checks the base64 codec in both directions: known pairs must encode and decode exactly, and
 * malformed or non-canonical text must fail with an exact message. Expected successes pass through
 * decoded_text, which records a failed decode as a test failure and carries on.
 */
#include "support/base64/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovra::base64 {
namespace {

std::string decoded_text(std::string_view text) {
  const auto bytes = decode(text);
  EXPECT_TRUE(bytes.ok()) << text;
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : "";
}

TEST(Base64, RoundTripsTheStandardVectors) {
  // RFC 4648, section 10.
  for (const auto& [plain, encoded] : std::vector<std::pair<std::string, std::string>>{
           {"", ""},
           {"f", "Zg=="},
           {"fo", "Zm8="},
           {"foo", "Zm9v"},
           {"foob", "Zm9vYg=="},
           {"fooba", "Zm9vYmE="},
           {"foobar", "Zm9vYmFy"},
           {std::string("\xff\xfe\x00?>", 5), "//4APz4="}}) {
    EXPECT_EQ(encode(plain), encoded);
    EXPECT_EQ(decoded_text(encoded), plain);
  }
}

TEST(Base64, RejectsNonCanonicalText) {
  // Messages give the symbol as a decimal byte value and a zero-based offset. In "Zh==" the h
  // (104) stands for 33, binary 100001; the one output byte takes just its top two bits, so the
  // four left over must be zero, as they are in "Zg==".
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
           {"Zm9v-_", "Invalid symbol 45, offset 4."},
           {"Zg", "Invalid padding"},
           {"Zg=", "Invalid padding"},
           {"Zg===", "Invalid padding"},
           {"Zm9v====", "Invalid padding"},
           {"Z===", "Invalid padding"},
           {"Z", "Invalid input length: 1."},
           {"Zm9vY", "Invalid input length: 5."},
           {"Zh==", "Invalid last symbol 104, offset 1."},
           {"Zm9=", "Invalid last symbol 57, offset 2."},
           {"Zg==Zg==", "Invalid symbol 61, offset 2."},
       }) {
    const auto bytes = decode(text);
    ASSERT_FALSE(bytes.ok()) << text;
    EXPECT_EQ(bytes.error().message, message) << text;
  }
}

}  // namespace
}  // namespace dovra::base64
