/*
 * Walks an absolute path from the root, opening each component relative to the handle of the one
 * before, so a folder renamed or replaced during the walk cannot redirect the steps already taken.
 * The path "/" has no components and yields the root's own handle.
 */
#include "support/fs/open_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dovra::fs {

Result<UniqueFd> open_folder_without_links(const std::filesystem::path& path) {
  if (!path.is_absolute()) return make_error(path.string() + " is not an absolute path");
  UniqueFd folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return make_error(std::string("cannot open /: ") + std::strerror(errno));
  for (const auto& step : path.relative_path()) {
    const std::string name = step.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return make_error(path.string() + " steps up with \"..\"");
    UniqueFd next(
        openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // Saved first, because the fstatat below, which only serves to word the message, may
      // overwrite errno.
      const int error = errno;
      struct stat status {};
      const bool link = fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(status.st_mode);
      return make_error("cannot open " + path.string() + ": " +
                        (link ? name + " is a symbolic link" : std::string(std::strerror(error))));
    }
    folder = std::move(next);
  }
  return folder;
}

}  // namespace dovra::fs
