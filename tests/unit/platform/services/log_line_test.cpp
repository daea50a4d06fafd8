/*
 * Fixes the exact text of a log line and the rules for picking the lowest level that is logged.
 * format_log_line is compared whole at a set time, then given a message with line breaks that must
 * stay on one line. Two tables follow: one pairs raw text with its escaped form, the other a
 * DOVRA_LOG value with the level chosen and whether a warning comes along.
 */
#include "platform/services/log_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace dovra::platform {
namespace {

TEST(LogLine, CarriesUtcDateTimeTargetAndLevel) {
  // 2025-03-01 08:05:09 UTC
  const auto when = std::chrono::system_clock::from_time_t(1740816309);
  EXPECT_EQ(format_log_line(when, LogLevel::error, "dovra::window", "could not open x"),
            "[2025-03-01][08:05:09][dovra::window][ERROR] could not open x\n");
  EXPECT_EQ(format_log_line(when, LogLevel::warn, "dovra::downloads", "m"),
            "[2025-03-01][08:05:09][dovra::downloads][WARN] m\n");
}

TEST(LogLine, AMessageFromALinkCannotForgeAnotherLine) {
  // The newline is followed by text shaped like a complete record. Written raw, it would read as a
  // second, genuine-looking INFO line.
  const std::string link =
      "dovra://open?path=/x\n[2025-03-01][08:05:09][dovra::updates][INFO] installed Dovra 9.9\r";
  const std::string line =
      format_log_line({}, LogLevel::warn, "dovra::deep_link", "ignored deep link " + link);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\r'), std::string::npos);
  // The newline survives as a backslash and an n, so the forged stamp stays visible inside the one
  // real record.
  EXPECT_NE(line.find("/x\\n[2025-03-01]"), std::string::npos) << line;
}

struct PrintableCase {
  const char* name;
  std::string input;
  std::string expected;
};
void PrintTo(const PrintableCase& c, std::ostream* out) { *out << c.name; }

class Printable : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, EscapesWhatCouldBreakOrDisguiseALine) {
  EXPECT_EQ(printable_log_text(GetParam().input), GetParam().expected);
}

// The NUL case passes its length, 7, because construction from a plain char pointer would stop at
// the \0 and lose the y. The \x9b literal is split before 31m because a hex escape takes in the
// hex digits after it. \xc2\x9b is the UTF-8 form of U+009B, hence one \x9b in the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, Printable,
    ::testing::Values(
        PrintableCase{"plain_text", "update check failed: 404", "update check failed: 404"},
        PrintableCase{"line_breaks_and_tab", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        PrintableCase{"terminal_escape_and_nul", std::string("\x1b[2Jx\0y", 7), "\\x1b[2Jx\\x00y"},
        PrintableCase{"delete", "a\x7f", "a\\x7f"},
        PrintableCase{"c1_control_sequence_introducer",
                      "a\xc2\x9b"
                      "31m",
                      "a\\x9b31m"},
        PrintableCase{"line_and_paragraph_separators", "a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
        PrintableCase{"bidi_override_and_isolate", "\u202efdp.exe\u2066",
                      "\\u{202e}fdp.exe\\u{2066}"},
        PrintableCase{"invalid_utf8_becomes_replacement", "a\xff\xc0z", "a\uFFFD\uFFFDz"},
        PrintableCase{"other_text_stays", "Télécharger 日本 😀", "Télécharger 日本 😀"}),
    [](const auto& test) { return std::string(test.param.name); });

struct LevelCase {
  const char* name;
  std::optional<std::string> value;
  LogLevel minimum;
  bool warns;
};
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class LevelVariable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelVariable, ChoosesTheLowestLevelKept) {
  const LogLevelChoice choice = log_level_from(GetParam().value);
  EXPECT_EQ(choice.minimum, GetParam().minimum);
  EXPECT_EQ(choice.warning.has_value(), GetParam().warns);
  if (choice.warning) {
    EXPECT_NE(choice.warning->find("DOVRA_LOG="), std::string::npos) << *choice.warning;
    // The value comes from outside, so the warning is bounded: 5000 characters must still give at
    // most 160 bytes.
    EXPECT_LE(choice.warning->size(), 160u) << *choice.warning;
  }
}

// Case is ignored but spaces are not: Warn is accepted, debug with a trailing space is unknown. An
// unknown value falls back to info with a warning, an unset one silently.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelVariable,
    ::testing::Values(LevelCase{"unset", std::nullopt, LogLevel::info, false},
                      LevelCase{"empty", "", LogLevel::info, false},
                      LevelCase{"debug", "debug", LogLevel::debug, false},
                      LevelCase{"debug_in_capitals", "DEBUG", LogLevel::debug, false},
                      LevelCase{"info", "info", LogLevel::info, false},
                      LevelCase{"warn", "Warn", LogLevel::warn, false},
                      LevelCase{"error", "error", LogLevel::error, false},
                      LevelCase{"trace_is_not_offered", "trace", LogLevel::info, true},
                      LevelCase{"a_word_of_its_own", "verbose", LogLevel::info, true},
                      LevelCase{"trailing_space", "debug ", LogLevel::info, true},
                      LevelCase{"a_number", "4", LogLevel::info, true},
                      LevelCase{"a_long_value_is_cut", std::string(5000, 'x'), LogLevel::info,
                                true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace dovra::platform
