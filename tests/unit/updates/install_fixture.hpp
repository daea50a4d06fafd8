#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "src/updates/install.hpp"
#include "tests/unit/updates/test_archive.hpp"

namespace dovra::updates::testing {

// Everything about a tree that an installation could change: kind, permission bits,
// modification time, content or link target, per path below the root.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot(const std::filesystem::path& root);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644);

// The names in a folder; an installation leaves none in the temporary folder.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// A private root with an installed application folder (a name no shell quoting would
// survive), a temporary folder beside it and settings that install into them.
class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A release bundle under another top folder name than the installed one.
  Bytes good_archive() const;

  std::filesystem::path root;
  std::filesystem::path apps;  // parent of the application folder
  std::filesystem::path app;
  std::filesystem::path temp;
  InstallSettings settings;
};

}  // namespace dovra::updates::testing
