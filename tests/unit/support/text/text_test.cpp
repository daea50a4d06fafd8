/*
 * Checks the text helpers: UTF-8 repair and decoding, percent decoding, prefix cutting, and ASCII
 * classes and case. Non-ASCII bytes are mostly written as escapes, so that broken sequences can be
 * spelled out, and the expected repairs are built with replaced.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/text/ascii.hpp"
#include "support/text/percent_decode.hpp"
#include "support/text/utf8.hpp"

namespace dovra::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string replaced(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kReplacement;
  return out;
}

TEST(Utf8Repair, EachMaximalInvalidSubpartBecomesOneReplacement) {
  struct Case {
    std::string_view bytes;
    std::string expected;
  };
  // The count depends on how far a sequence could still have been valid. E2 82 begins a real
  // character, so it becomes one replacement. After E0 the next byte must be A0 to BF, so E0 fails
  // alone and both stray 80 bytes fail after it, three in all.
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // valid stays
      {"a\x80"
       "b",
       "a" + replaced(1) + "b"},          // lone continuation
      {"\xC0\xAF", replaced(2)},          // overlong lead
      {"\xE0\x80\x80", replaced(3)},      // overlong 3-byte
      {"\xED\xA0\x80", replaced(3)},      // surrogate
      {"\xF4\x90\x80\x80", replaced(4)},  // above U+10FFFF
      {"\xE2\x82"
       "x",
       replaced(1) + "x"},            // truncated, then ASCII
      {"\xF0\x9F\x98", replaced(1)},  // truncated at the end
      {"\xFF", replaced(1)},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(to_valid_utf8(bytes), expected) << testing::PrintToString(std::string(bytes));
  }
}

TEST(Utf8Repair, DecodesToCodePoints) {
  EXPECT_EQ(decode_utf8("a\xC3\xA9\xF0\x9F\x98\x80\xFF"),
            std::u32string(U"a\u00E9\U0001F600\uFFFD"));
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // In "%%41" the first % has no two hex digits after it and stays; reading resumes at the next
  // one, which gives A. The NUL case needs an explicit length, as a view of a plain literal would
  // end at the NUL.
  const Case cases[] = {
      {"%41%62c", "Abc"}, {"%2f%2F", "//"},       {"%", "%"},
      {"%4", "%4"},       {"a%4", "a%4"},         {"%zz%4G", "%zz%4G"},
      {"%%41", "%A"},     {"%C3%A9", "\xC3\xA9"}, {"%00", std::string_view("\0", 1)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(Utf8Prefix, CutsOnCharacterBoundaries) {
  // The characters start at 0, 1, 2 and 4, and the text ends at 8. A limit of 7 or 5 falls inside
  // the last one and backs up to 4; 3 falls inside é and backs up to 2.
  const std::string_view text = "ab\xC3\xA9\xF0\x9F\x98\x80";  // a b é 😀
  EXPECT_EQ(utf8_prefix(text, 100), text);
  EXPECT_EQ(utf8_prefix(text, 8), text);
  EXPECT_EQ(utf8_prefix(text, 7), "ab\xC3\xA9");
  EXPECT_EQ(utf8_prefix(text, 5), "ab\xC3\xA9");
  EXPECT_EQ(utf8_prefix(text, 3), "ab");
  EXPECT_EQ(utf8_prefix(text, 0), "");
}

TEST(Ascii, ClassesAndCaseIgnoreNonAscii) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Script-SRC", "script-src"));
  EXPECT_FALSE(equals_ignoring_ascii_case("script", "scripts"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\xA9", "\xC3\x89"));  // é and É differ
  EXPECT_TRUE(starts_with_ignoring_ascii_case("<HtMl>", "<html"));
  EXPECT_EQ(hex_value('f'), 15);
  EXPECT_EQ(hex_value(U'B'), 11);
  EXPECT_EQ(hex_value('g'), -1);
  EXPECT_EQ(ascii_lower(U'\u00C9'), U'\u00C9');
  // Where char is signed this byte is a negative value, and it must still not count as a letter.
  EXPECT_FALSE(is_ascii_alpha(static_cast<char>(0xC3)));
  EXPECT_TRUE(is_ascii_white_space('\f'));
  EXPECT_FALSE(is_ascii_white_space('\v'));
}

}  // namespace
}  // namespace dovra::text
