/*
 * Checks the text form of saved window states in both directions: the exact characters
 * encode_state_file writes, and which texts decode_state_file accepts. A state may be read from an
 * object with named members or from an array of ten values in a fixed order, while the text
 * written here uses the object form. The reading tests rest on one rule: a text is read whole or
 * refused whole, so no case expects a partly filled result.
 */
#include "platform/services/window_state/state_file_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovra::platform::window_state {
namespace {

// The previous position sits at the two ends of the signed 32-bit range and x is negative, so a
// conversion that narrows a value or drops a sign changes the result. The members also stand in
// the order the array form uses.
SavedWindowState sample() {
  return SavedWindowState{.width = 1280,
                          .height = 800,
                          .x = -12,
                          .y = 40,
                          .prev_x = 2147483647,
                          .prev_y = -2147483648,
                          .maximized = true,
                          .visible = false,
                          .decorated = true,
                          .fullscreen = false};
}

TEST(StateFileFormat, WritesThePrettyFormExactly) {
  // The labels are given with main first, yet the expected text starts with the quoted label: the
  // output follows label order. The second state sets only its width, the largest unsigned 32-bit
  // value, so it also shows the defaults, with visible and decorated true, and that the width is
  // not written as -1.
  const SavedStates states{{"main", sample()}, {"a\"b", SavedWindowState{.width = 4294967295u}}};
  EXPECT_EQ(encode_state_file(states),
            "{\n"
            "  \"a\\\"b\": {\n"
            "    \"width\": 4294967295,\n"
            "    \"height\": 0,\n"
            "    \"x\": 0,\n"
            "    \"y\": 0,\n"
            "    \"prev_x\": 0,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  },\n"
            "  \"main\": {\n"
            "    \"width\": 1280,\n"
            "    \"height\": 800,\n"
            "    \"x\": -12,\n"
            "    \"y\": 40,\n"
            "    \"prev_x\": 2147483647,\n"
            "    \"prev_y\": -2147483648,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(encode_state_file({}), "{}");
}

TEST(StateFileFormat, ReadsWhatItWrites) {
  const SavedStates states{{"main", sample()}, {"other", kDefaultSavedState}};
  // A failed read compares unequal to any set of states, so success needs no check of its own.
  EXPECT_EQ(decode_state_file(encode_state_file(states)), states);
  // An empty object is a successful read of no states, unlike the empty text, which is refused
  // below.
  EXPECT_EQ(decode_state_file("{}"), SavedStates{});
}

TEST(StateFileFormat, ReadsTheArrayFormAndIgnoresUnknownMembers) {
  const auto states = decode_state_file(R"({
    "main": [1280, 800, -12, 40, 2147483647, -2147483648, true, false, true, false],
    "side": {"fullscreen": true, "decorated": false, "visible": true, "maximized": false,
             "prev_y": 2, "prev_x": 1, "y": 4, "x": 3, "height": 6, "width": 5,
             "monitor": "DP-1", "extra": {"nested": [1, 2]}}
  })");
  // Stops the test on a failed read, since the lines below dereference the result.
  ASSERT_TRUE(states);
  EXPECT_EQ(states->at("main"), sample());
  // The outer parentheses keep the commas of the braced list from splitting it into several macro
  // arguments.
  EXPECT_EQ(states->at("side"), (SavedWindowState{.width = 5,
                                                  .height = 6,
                                                  .x = 3,
                                                  .y = 4,
                                                  .prev_x = 1,
                                                  .prev_y = 2,
                                                  .maximized = false,
                                                  .visible = true,
                                                  .decorated = false,
                                                  .fullscreen = true}));
}

TEST(StateFileFormat, AnythingMalformedMakesTheWholeFileUnreadable) {
  // A valid entry that some cases put in front of a bad one, so that keeping the good half would
  // be noticed.
  const std::string good = R"("good": [1, 2, 3, 4, 5, 6, false, true, true, false])";
  const std::string written = encode_state_file({{"main", sample()}});
  // The range cases sit one step outside: 4294967296 is one more than an unsigned 32-bit width can
  // hold, and 2147483648 and -2147483649 lie just past either end of a signed 32-bit position.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty text", ""},
      {"not an object", "[]"},
      {"null", "null"},
      {"truncated", written.substr(0, written.size() - 1)},
      {"cut mid-member", written.substr(0, written.size() / 2)},
      {"trailing garbage", written + "x"},
      {"state is a number", "{" + good + R"(, "main": 7})"},
      {"string width", "{" + good + R"(, "main": ["1", 2, 3, 4, 5, 6, false, true, true, false]})"},
      {"negative width", R"({"main": [-1, 2, 3, 4, 5, 6, false, true, true, false]})"},
      {"width past 32 bits", R"({"main": [4294967296, 2, 3, 4, 5, 6, false, true, true, false]})"},
      {"x past 32 bits", R"({"main": [1, 2, 2147483648, 4, 5, 6, false, true, true, false]})"},
      {"y below 32 bits", R"({"main": [1, 2, 3, -2147483649, 5, 6, false, true, true, false]})"},
      {"fraction", R"({"main": [800.5, 2, 3, 4, 5, 6, false, true, true, false]})"},
      {"number past 64 bits",
       R"({"main": [1, 2, 3, 4, 5, 99999999999999999999999, false, true, true, false]})"},
      {"number for a boolean", R"({"main": [1, 2, 3, 4, 5, 6, 0, true, true, false]})"},
      {"null member", R"({"main": [1, 2, 3, 4, 5, 6, false, null, true, false]})"},
      {"nine values", R"({"main": [1, 2, 3, 4, 5, 6, false, true, true]})"},
      {"eleven values", R"({"main": [1, 2, 3, 4, 5, 6, false, true, true, false, 0]})"},
      {"missing member", R"({"main": {"width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5,
          "prev_y": 6, "maximized": false, "visible": true, "decorated": true}})"},
      {"not UTF-8", "{\"m\xff\": [1, 2, 3, 4, 5, 6, false, true, true, false]}"},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(decode_state_file(text)) << name;
  }
}

TEST(StateFileFormat, DeepNestingIsRejectedWithoutExhaustingTheStack) {
  // The brackets balance, so depth is the only unusual thing about this text of about 1 MiB. A
  // reader that recursed once per level would need 524288 nested calls and could crash the whole
  // test program. The value is no valid state either way, so coming back with a refusal is what
  // counts.
  const std::size_t depth = 512 * 1024;
  const std::string text = "{\"main\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_FALSE(decode_state_file(text));
}

}  // namespace
}  // namespace dovra::platform::window_state
