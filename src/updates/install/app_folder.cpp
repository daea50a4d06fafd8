/*
 * Derives the folder an update would replace from the executable's path, then lets the marker file
 * decide whether it may be replaced. Both lookups start from the same candidate, found from the
 * path's text alone: one turns a missing candidate or marker into an error, the other gives a
 * reason only for a candidate without the marker.
 */
#include "src/updates/install/app_folder.hpp"

#include <sys/stat.h>

#include <string>

namespace dovra::updates {

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat status {};
  // lstat does not follow links, so a symbolic link at the path does not count, even when it
  // points to a regular file.
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

namespace {

// The folder an update would replace, before looking for the marker.
std::optional<std::filesystem::path> candidate_folder(const std::filesystem::path& executable) {
  if (!executable.is_absolute()) return std::nullopt;
  auto folder = executable.lexically_normal().parent_path();
  // For /Apps/X.app/Contents/MacOS/x the parent is /Apps/X.app/Contents/MacOS, and two steps up
  // give /Apps/X.app.
  if (folder.string().find("Contents/MacOS") != std::string::npos) {
    folder = folder.parent_path().parent_path();
  }
  // Replacing works by renaming the folder within its parent, so it needs one.
  if (folder.empty() || folder == folder.root_path()) return std::nullopt;
  return folder;
}

}  // namespace

Result<std::filesystem::path> application_folder(const std::filesystem::path& executable,
                                                 const FileExists& exists) {
  auto candidate = candidate_folder(executable);
  if (!candidate) return make_error("Failed to determine updater package extract path.");
  auto& folder = *candidate;
  if (!exists(folder / kAppFolderMarker)) {
    return make_error("not installing the update: " + folder.string() +
                      " is not an application folder (it has no " + std::string(kAppFolderMarker) +
                      " file), so it is left as it is; install the shell with its packaging "
                      "to receive updates");
  }
  return folder;
}

std::optional<std::string> updated_by_package_manager(const std::filesystem::path& executable,
                                                      const FileExists& exists) {
  auto folder = candidate_folder(executable);
  if (!folder || exists(*folder / kAppFolderMarker)) return std::nullopt;
  return "updates come from the package manager: this copy has no " +
         std::string(kAppFolderMarker) + " marker in " + folder->string();
}

}  // namespace dovra::updates
