#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/updates/install/install.hpp"
#include "support/log/log.hpp"
#include "tests/release_service/minisign_key.hpp"
#include "tests/unit/src/updates/install/test_archive.hpp"

namespace dovra::updates::testing {

// Everything about a tree that an installation could change: kind, owner, permission bits,
// modification time, content or link target, per path below the root.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot(const std::filesystem::path& root);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644);
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

// The names in a folder; an installation leaves no staging folder beside the app.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// The build's test update key, which the test update helper trusts.
const release_service::MinisignKey& test_key();

// The offer's signature text for an archive signed for `version` with `key`.
std::string signature_for(const Bytes& archive, const std::string& version,
                          const release_service::MinisignKey& key = test_key());

// How the update helper ended: its status and the first line it wrote to standard error.
struct HelperExit {
  int status = -1;  // -1 when a signal ended it
  std::string error;
};

// A private root (others may enter it, so that other users' folders inside work) with an
// installed application folder (a name no shell quoting would survive) holding the test
// update helper, which was built to trust the test key and to be version 1.0.0.
class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A release bundle under another top folder name than the installed one, with the helper
  // and the marker a bundle needs.
  Bytes good_archive() const;
  // The request of an offer of `version` whose signature covers `archive`.
  InstallRequest signed_request(const Bytes& archive, const std::string& version = "1.0.1") const;

  // Runs the helper in the app folder (or `helper`) as this process's user, with the archive
  // on its standard input.
  HelperExit run_helper(const std::vector<std::string>& arguments, const Bytes& archive) const;
  HelperExit run_helper(const std::filesystem::path& helper,
                        const std::vector<std::string>& arguments, const Bytes& archive) const;

  // The log records written during the test so far, "[target] message".
  const std::vector<std::string>& records() const { return records_; }
  void clear_records() { records_.clear(); }

  std::filesystem::path root;
  std::filesystem::path apps;  // parent of the application folder
  std::filesystem::path app;
  InstallSettings settings;

 private:
  std::vector<std::string> records_;
  log::ScopedSink log_{[this](log::Level, std::string_view target, std::string_view message) {
    records_.push_back("[" + std::string(target) + "] " + std::string(message));
  }};
};

}  // namespace dovra::updates::testing
