#include "src/updates/install/replace_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "src/updates/install/app_folder.hpp"
#include "src/updates/install/helper_client.hpp"

namespace dovra::updates {

// The swap renames the folder inside its parent: that takes the parent's write and search
// permission, and owning the folder keeps a sticky parent from refusing the rename.
Result<void> replaceable_by_this_user(const std::filesystem::path& folder) {
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) {
    return make_error("cannot read " + folder.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) return make_error(folder.string() + " is not a folder");
  if (status.st_uid != geteuid()) return make_error(folder.string() + " belongs to another user");
  const auto parent = folder.parent_path();
  if (faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return make_error(parent.string() + " is not writable by this user");
  }
  return {};
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view program,
                                                          std::string_view path_variable) {
  while (true) {
    const auto end = path_variable.find(':');
    const std::filesystem::path folder(path_variable.substr(0, end));
    // A relative entry names a folder relative to wherever the shell happens to run.
    if (folder.is_absolute()) {
      const auto candidate = folder / program;
      struct stat status {};
      if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
          faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
        return candidate;
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    path_variable.remove_prefix(end + 1);
  }
}

Result<void> check_replaceable(const std::filesystem::path& executable,
                               std::string_view path_variable) {
  auto folder = application_folder(executable);
  if (!folder) return folder.error();
  auto own = replaceable_by_this_user(*folder);
  if (own || program_on_path(privilege_program(), path_variable)) return {};
  return make_error("cannot install updates: " + own.error().message + ", and " +
                    std::string(privilege_program()) + " (to ask an administrator) is not on PATH");
}

}  // namespace dovra::updates
