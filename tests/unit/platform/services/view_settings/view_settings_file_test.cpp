/*
 * Writes view settings files through the shared fixture and checks what read_view_settings makes
 * of them. A serialized zoom has to come back unchanged, an absent file yields the default
 * settings, and malformed, out-of-range or oversized content yields an error instead of a value.
 * Keys the reader does not know are skipped.
 */
#include "platform/services/view_settings/view_settings_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/unit/config_file_test.hpp"

namespace dovra::platform::view_settings {
namespace {

namespace fs = std::filesystem;

class ViewSettingsFile : public unit_test::ConfigFileTest {
 protected:
  ViewSettingsFile() : ConfigFileTest(kViewSettingsFileName) {}
};

TEST_F(ViewSettingsFile, WhatIsWrittenIsReadBack) {
  write(serialize_view_settings({.main_window_zoom = 0.8}));
  auto read = read_view_settings(file_);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->main_window_zoom, 0.8);
}

TEST_F(ViewSettingsFile, AMissingFileGivesTheDefaults) {
  auto read = read_view_settings(file_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, ViewSettings{});
}

TEST_F(ViewSettingsFile, HostileContentIsAnErrorNeverAValue) {
  const std::string cases[] = {
      "",
      "not json",
      "[1.25]",
      R"({"main_window_zoom": "2"})",
      R"({"main_window_zoom": 1e308})",
      R"({"main_window_zoom": -1})",
      R"({"main_window_zoom": 0})",
      R"({"main_window_zoom": 1.25)",
      std::string(kMaxViewSettingsBytes + 1, ' '),
  };
  for (const auto& text : cases) {
    // Cut to 40 characters because the last case is one byte longer than kMaxViewSettingsBytes and
    // would flood the failure message.
    SCOPED_TRACE(text.substr(0, 40));
    write(text);
    EXPECT_FALSE(read_view_settings(file_).ok());
  }
}

TEST_F(ViewSettingsFile, UnknownKeysAreIgnored) {
  write(R"({"main_window_zoom": 1.5, "later": {"x": 1}})");
  auto read = read_view_settings(file_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->main_window_zoom, 1.5);
}

}  // namespace
}  // namespace dovra::platform::view_settings
