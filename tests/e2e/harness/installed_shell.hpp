#pragma once

#include <filesystem>

namespace dovra::e2e {

// Puts a test build of the shell into an installed application folder in place of the
// program, with the update helper built beside that shell for the same key and version: an
// installed shell updates only through a helper that trusts what it trusts. A build without
// a helper of its own keeps the installed one.
void place_test_shell(const std::filesystem::path& app_folder, const std::filesystem::path& shell);

}  // namespace dovra::e2e
