#include "platform/settings_file/settings_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/unit/config_file_test.hpp"

namespace dovra::platform::settings {
namespace {

struct Level {
  int value = 7;  // the default a missing file gives
};

Result<Level> parse_level(std::string_view text) {
  if (text == "1") return Level{1};
  return make_error("not a level");
}

class SettingsFile : public unit_test::ConfigFileTest {
 protected:
  SettingsFile() : ConfigFileTest("settings.json") {}
  Result<Level> read() { return read_settings_file<Level>(file_, 16, parse_level); }
};

TEST_F(SettingsFile, AMissingFileGivesTheDefaultsAndAPresentOneIsParsed) {
  auto missing = read();
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->value, 7);

  write("1");
  auto present = read();
  ASSERT_TRUE(present.ok()) << present.error().message;
  EXPECT_EQ(present->value, 1);
}

TEST_F(SettingsFile, WhatCannotBeTrustedIsAnErrorNamingTheFile) {
  write("2");
  auto invalid = read();
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message, file_.string() + ": not a level");

  // Past the cap, even when it would parse.
  write("1" + std::string(16, ' '));
  EXPECT_FALSE(read().ok());

  // A link that leads nowhere is not a missing file: the caller hears why it is not used.
  std::filesystem::remove(file_);
  std::filesystem::create_symlink(folder_ / "nowhere", file_);
  EXPECT_FALSE(read().ok());
}

}  // namespace
}  // namespace dovra::platform::settings
