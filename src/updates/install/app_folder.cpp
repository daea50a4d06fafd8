#include "src/updates/install/app_folder.hpp"

#include <sys/stat.h>

#include <string>

namespace dovra::updates {

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

Result<std::filesystem::path> application_folder(const std::filesystem::path& executable,
                                                 const FileExists& exists) {
  if (!executable.is_absolute()) {
    return make_error("Failed to determine updater package extract path.");
  }
  auto folder = executable.lexically_normal().parent_path();
  if (folder.string().find("Contents/MacOS") != std::string::npos) {
    folder = folder.parent_path().parent_path();
  }
  // Replacing works by renaming the folder within its parent, so it needs one.
  if (folder.empty() || folder == folder.root_path()) {
    return make_error("Failed to determine updater package extract path.");
  }
  if (!exists(folder / kAppFolderMarker)) {
    return make_error("not installing the update: " + folder.string() +
                      " is not an application folder (it has no " + std::string(kAppFolderMarker) +
                      " file), so it is left as it is; install the shell with its packaging "
                      "to receive updates");
  }
  return folder;
}

}  // namespace dovra::updates
