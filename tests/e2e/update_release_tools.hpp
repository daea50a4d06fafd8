#pragma once

// The tools the update tests install and publish with, from the paths their CMake targets
// define.

#include <filesystem>

#include "tests/e2e/harness/installed_shell.hpp"

namespace dovra::e2e {

inline ReleaseTools update_test_release_tools() {
  return {.cmake = DOVRA_E2E_CMAKE,
          .build_dir = DOVRA_E2E_BUILD_DIR,
          .release_script = DOVRA_E2E_RELEASE_SCRIPT,
          .release_manifest = DOVRA_E2E_RELEASE_MANIFEST,
          .secret_key = std::filesystem::path(DOVRA_E2E_UPDATE_KEYS) / "key.sec"};
}

}  // namespace dovra::e2e
