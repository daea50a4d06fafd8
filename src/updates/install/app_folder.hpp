#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::updates {

// The file our packaging puts in an application folder. Only a folder holding it is ever
// replaced by an update: a build tree or a shared folder such as /usr/bin has none.
inline constexpr std::string_view kAppFolderMarker = ".dovra-app";

// The program beside the shell that verifies and installs updates of its folder.
inline constexpr std::string_view kUpdateHelperName = "dovra-update-helper";

// The shell library beside the program, which the program loads to run the shell:
// lib<program>-gui.so ("libdovra-gui.so").
inline std::string shell_library_name(std::string_view program) {
  return "lib" + std::string(program) + "-gui.so";
}

// Whether a regular file exists at the path; tests pass their own.
using FileExists = std::function<bool(const std::filesystem::path&)>;
bool regular_file_exists(const std::filesystem::path& path);

// The application folder an update replaces, from the path of the running executable: the
// folder holding it (for a macOS bundle, the .app folder two levels above Contents/MacOS),
// and only when it carries the marker file.
Result<std::filesystem::path> application_folder(const std::filesystem::path& executable,
                                                 const FileExists& exists = regular_file_exists);

// Why the updater leaves this copy to the package manager, or nothing when its folder carries
// the marker. A folder without one (a distribution package, a build tree) is never replaced, so
// asking the release endpoint would only cost requests. A path with no folder to look in is
// left to the update passes, which report it.
std::optional<std::string> updated_by_package_manager(
    const std::filesystem::path& executable, const FileExists& exists = regular_file_exists);

}  // namespace dovra::updates
