#pragma once

// What the update tests stand on: a shell 0.1.1 installed with `cmake --install` into a
// prefix, and a release 0.1.2 made with the release tooling and served over HTTPS, from a
// test authority, on the shell's own origin beside the app's pages.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/harness/text_file.hpp"
#include "tests/release_service/https_server.hpp"

namespace dovra::e2e {

inline constexpr std::uint16_t kUpdatePort = DOVRA_E2E_UPDATE_PORT;
inline constexpr const char* kReleasePath = "/api/desktop/releases/latest";
inline constexpr const char* kArchivePath = "/releases/dovra-0.1.2.tar.gz";
// Long enough for the download, the installation and a dialog on a loaded machine.
inline constexpr std::chrono::seconds kUpdateTimeout{60};

class UpdateFixture : public ShellTest {
 protected:
  void SetUp() override;
  // Prints what the release service saw when the test failed.
  void TearDown() override;

  // What a user gets from `cmake --install` of this build, with the program (and its update
  // helper) swapped for a shell built for the test's service at the given version.
  void install_into(const std::filesystem::path& prefix, const std::filesystem::path& shell);
  // The program as a user starts it: the entry point in the prefix's bin folder.
  Result<void> launch_installed() { return launch_program(prefix_ / "bin/dovra"); }

  std::size_t requests_for(std::string_view target) const;

  std::optional<release_service::TestAuthority> authority_;
  std::optional<release_service::HttpsServer> server_;
  std::filesystem::path prefix_;
  std::string archive_;  // the release's archive, as served

 private:
  // Release 0.1.2, made as a publisher does from the application folder of the 0.1.2 build.
  void make_release();
};

}  // namespace dovra::e2e
