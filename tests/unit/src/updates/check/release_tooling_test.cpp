// The publisher's tooling end to end: scripts/release makes a release with the real minisign,
// a local HTTPS service publishes it, and both the shell's updater code and the publisher's
// check accept it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/updates/check/updater.hpp"
#include "support/base64/base64.hpp"
#include "tests/release_service/https_server.hpp"
#include "tests/release_service/minisign_key.hpp"
#include "tests/release_service/programs.hpp"

namespace dovra::updates {
namespace {

namespace fs = std::filesystem;
using namespace release_service;
using ::testing::HasSubstr;

class ReleaseToolingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DOVRA_RELEASE_MANIFEST", DOVRA_RELEASE_MANIFEST_TOOL, 1);
    for (const auto* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    fs::create_directories(app_ / "lib");
    write_file(app_ / "dovra", "#!/bin/sh\necho new release\n");
    fs::permissions(app_ / "dovra", fs::perms::owner_all);
    write_file(app_ / "lib" / "data.txt", "data");
    write_file(app_ / "libdovra-gui.so", "shell");
    write_file(app_ / "dovra-update-helper", "helper");
    write_file(app_ / ".dovra-app", "");
    write_file(folder_.path() / "notes.txt", "Fixes \"quotes\"\nand lines.");
  }

  int release(const std::string& version, const std::string& target = "") {
    std::vector<std::string> argv = {DOVRA_RELEASE_SCRIPT,
                                     "--app-dir",
                                     app_.string(),
                                     "--version",
                                     version,
                                     "--secret-key",
                                     key_.secret_key_file().string(),
                                     "--base-url",
                                     server_.origin() + "/files",
                                     "--notes-file",
                                     (folder_.path() / "notes.txt").string(),
                                     "--out",
                                     out_.string()};
    if (!target.empty()) {
      argv.insert(argv.end(), {"--target", target});
    }
    return run_program(argv);
  }

  void publish(const std::string& archive_name) {
    server_.on("/api/desktop/releases/latest", respond(200, read_file(out_ / "latest.json")));
    server_.on("/files/" + archive_name,
               respond(200, read_file(out_ / archive_name), "application/gzip"));
  }

  TemporaryFolder folder_;
  fs::path app_ = folder_.path() / "Dovra";
  fs::path out_ = folder_.path() / "out";
  MinisignKey key_;
  TestAuthority authority_{"release tooling test authority"};
  HttpsServer server_{authority_.issue({"IP:127.0.0.1"})};
};

TEST_F(ReleaseToolingTest, MakesAReleaseThatTheUpdaterAccepts) {
  ASSERT_EQ(release("0.2.0", "linux-x86_64"), 0);
  const std::string archive_name = "Dovra-0.2.0-linux-x86_64.tar.gz";
  ASSERT_TRUE(fs::exists(out_ / archive_name));
  publish(archive_name);

  std::string listing;
  ASSERT_EQ(run_program({"tar", "-tzf", (out_ / archive_name).string()}, listing), 0);
  EXPECT_THAT(listing, HasSubstr("Dovra/dovra\n"));
  EXPECT_THAT(listing, HasSubstr("Dovra/lib/data.txt\n"));
  EXPECT_THAT(listing, ::testing::Not(HasSubstr("\n/")));

  const Updater updater{
      .app_url = *url::parse(server_.origin()),
      .current_version = *semver::parse("0.1.1"),
      .settings = {.pubkey = key_.pubkey_setting(), .require_signed_version = true},
      .extra_ca_pem = authority_.pem(),
      .target_keys = target_keys(DesktopSystem::gnu_linux),
  };
  const auto offer = check_for_update(updater);
  ASSERT_TRUE(offer.ok()) << offer.error().message;
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.2.0");
  EXPECT_EQ((*offer)->notes, "Fixes \"quotes\"\nand lines.");
  const auto archive = download_update(updater, **offer);
  ASSERT_TRUE(archive.ok()) << archive.error().message;
  EXPECT_EQ(archive->size(), fs::file_size(out_ / archive_name));

  // The publisher's check says the same, from the outside.
  const auto ca_file = folder_.path() / "ca.pem";
  write_file(ca_file, authority_.pem());
  const auto pubkey_file = folder_.path() / "key.pub";
  const auto decoded = *base64::decode(key_.pubkey_setting());
  write_file(pubkey_file, std::string(decoded.begin(), decoded.end()));
  std::string output;
  EXPECT_EQ(run_program({DOVRA_UPDATE_CHECK_TOOL, "--app-url", server_.origin(), "--pubkey-file",
                         pubkey_file.string(), "--extra-ca", ca_file.string(), "--current-version",
                         "0.1.1"},
                        output),
            0)
      << output;
  EXPECT_THAT(output, HasSubstr("verified: "));
  EXPECT_THAT(output, HasSubstr("the shell would install version 0.2.0"));

  // As the release it announces, the shell has nothing to do.
  output.clear();
  EXPECT_EQ(run_program({DOVRA_UPDATE_CHECK_TOOL, "--app-url", server_.origin(), "--pubkey-file",
                         pubkey_file.string(), "--extra-ca", ca_file.string(), "--current-version",
                         "0.2.0"},
                        output),
            0);
  EXPECT_THAT(output, HasSubstr("no update"));

  // Another key: the exact error the shell would log.
  MinisignKey other;
  output.clear();
  EXPECT_EQ(run_program({DOVRA_UPDATE_CHECK_TOOL, "--app-url", server_.origin(), "--pubkey",
                         other.pubkey_setting(), "--extra-ca", ca_file.string(),
                         "--current-version", "0.1.1"},
                        output),
            1);
  EXPECT_THAT(output, HasSubstr("[dovra::updates][WARN] update check failed: The signature was "
                                "created with a different key than the one provided\n"));
}

TEST_F(ReleaseToolingTest, FlatReleaseAndRefusalWithoutVersion) {
  EXPECT_NE(release(""), 0);
  EXPECT_FALSE(fs::exists(out_));
  // A folder the updater would refuse to install is not released either.
  fs::remove(app_ / "dovra-update-helper");
  EXPECT_NE(release("0.3.0"), 0);
  EXPECT_FALSE(fs::exists(out_));
  write_file(app_ / "dovra-update-helper", "helper");

  ASSERT_EQ(release("v0.3.0"), 0);
  publish("Dovra-v0.3.0.tar.gz");
  const Updater updater{
      .app_url = *url::parse(server_.origin()),
      .current_version = *semver::parse("0.1.1"),
      .settings = {.pubkey = key_.pubkey_setting(), .require_signed_version = true},
      .extra_ca_pem = authority_.pem(),
  };
  const auto offer = check_for_update(updater);
  ASSERT_TRUE(offer.ok() && offer->has_value());
  EXPECT_EQ((*offer)->version, "0.3.0");
  EXPECT_TRUE((*offer)->target.empty());
  const auto archive = download_update(updater, **offer);
  EXPECT_TRUE(archive.ok()) << archive.error().message;
}

}  // namespace
}  // namespace dovra::updates
