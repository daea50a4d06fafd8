#pragma once

#include <filesystem>
#include <string>

#include "support/result.hpp"
#include "tests/harness/environment.hpp"

namespace dovra::e2e {

// Puts a test build of the shell into an installed application folder in place of the
// program, with the update helper built beside that shell for the same key and version: an
// installed shell updates only through a helper that trusts what it trusts. A build without
// a helper of its own keeps the installed one.
void place_test_shell(const std::filesystem::path& app_folder, const std::filesystem::path& shell);

// The shell library beside a shell program: the part that differs between two builds, since
// the program itself is the same small launcher in every build.
std::filesystem::path shell_library_of(const std::filesystem::path& program);

// What the update tests install and publish with: this build, its install rules and the
// release tooling.
struct ReleaseTools {
  std::filesystem::path cmake;
  std::filesystem::path build_dir;
  std::filesystem::path release_script;
  std::filesystem::path release_manifest;  // the manifest tool the release script runs
  std::filesystem::path secret_key;        // the test's minisign key
};

// What a user gets from `cmake --install` of this build into `prefix`, with the program (and
// its update helper) swapped for `shell`.
Result<void> install_test_shell(const ReleaseTools& tools, const std::filesystem::path& prefix,
                                const std::filesystem::path& shell,
                                const harness::Environment& environment);

// A release of `shell` at `version`, made as a publisher does from an installed application
// folder (staged in `stage`): the archive and latest.json in `out`, the archive announced
// under `base_url`.
Result<void> make_test_release(const ReleaseTools& tools, const std::filesystem::path& shell,
                               const std::string& version, const std::string& base_url,
                               const std::filesystem::path& stage, const std::filesystem::path& out,
                               const harness::Environment& environment);

}  // namespace dovra::e2e
