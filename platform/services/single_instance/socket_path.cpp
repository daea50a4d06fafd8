/*
 * Judges whether a folder can hold the socket and names the lock file beside it. One check takes a
 * folder strictly as it stands, while the other makes missing folders, accepts symlinks and
 * returns the resolved path. Both resolve the path and then walk up to the root, because someone
 * who can rename a parent can swap the folder below it.
 */
#include "platform/services/single_instance/socket_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace dovra::platform::single_instance {

namespace {

std::string failed(const std::filesystem::path& path, std::string_view what, int error) {
  return path.string() + ": " + std::string(what) + ": " + std::strerror(error);
}

// Every folder above `folder` (a path without symlinks) belongs to `user` or root and lets no
// one else rename or replace what it holds.
Result<void> check_folders_above(const std::filesystem::path& folder, uid_t user) {
  // The folder itself is left to the callers. For /run/user/1000 this checks /run/user, /run and
  // then /, where it ends.
  for (auto above = folder.parent_path();; above = above.parent_path()) {
    struct stat status {};
    if (::lstat(above.c_str(), &status) != 0)
      return make_error(failed(above, "cannot inspect", errno));
    if (status.st_uid != user && status.st_uid != 0) {
      return make_error(above.string() + " belongs to another user");
    }
    const bool shared = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // In a shared folder with the sticky bit, users cannot rename or remove entries owned by
    // others. A root-owned /tmp with mode 1777 therefore passes, while 0777 is refused.
    if (shared && (status.st_mode & S_ISVTX) == 0) {
      return make_error(above.string() + " can be changed by other users");
    }
    if (above == above.root_path()) return {};
  }
}

bool writable(const std::filesystem::path& folder) {
  // Asks for the effective user, whereas plain access(2) would use the real one. It also catches a
  // read-only file system, which the mode bits do not show.
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Makes the missing folders of an absolute path, each private to its maker.
void make_missing_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // Parts that exist, beginning with the root, give EEXIST and are passed over. Another failure
    // stops without a report; if the folder is still missing, the caller's canonical() fails and
    // names it.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

Result<void> check_runtime_folder(const std::filesystem::path& folder, uid_t user) {
  if (!folder.is_absolute()) return make_error(folder.string() + " is not an absolute path");
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return make_error(failed(folder, "unusable", errno));
  if (S_ISLNK(status.st_mode)) return make_error(folder.string() + " is a symlink");
  if (!S_ISDIR(status.st_mode)) return make_error(folder.string() + " is not a folder");
  if (status.st_uid != user) return make_error(folder.string() + " belongs to another user");
  // Nothing but 0700 will do: 0750 is too open, and 0500 is refused as well. The mask leaves out
  // the set-id and sticky bits.
  if ((status.st_mode & 0777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", status.st_mode & 0777);
    return make_error(folder.string() + " has mode " + mode + ", not 0700");
  }
  if (!writable(folder)) return make_error(failed(folder, "not writable", errno));
  std::error_code error;
  // The folder is no symlink, but a parent may be, and the walk upwards needs the real parents.
  const auto real = std::filesystem::canonical(folder, error);
  if (error) return make_error(folder.string() + ": " + error.message());
  return check_folders_above(real, user);
}

Result<std::filesystem::path> private_folder(const std::filesystem::path& folder, uid_t user) {
  if (!folder.is_absolute()) return make_error(folder.string() + " is not an absolute path");
  make_missing_folders(folder);
  std::error_code error;
  // Resolved first, so the checks that follow and the returned path concern the folder a symlink
  // leads to.
  const auto real = std::filesystem::canonical(folder, error);
  if (error) return make_error(folder.string() + ": " + error.message());
  struct stat status {};
  if (::lstat(real.c_str(), &status) != 0) return make_error(failed(real, "unusable", errno));
  if (!S_ISDIR(status.st_mode)) return make_error(real.string() + " is not a folder");
  if (status.st_uid != user) return make_error(real.string() + " belongs to another user");
  // Reading by others is allowed here: 0755 passes, 0775 does not.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return make_error(real.string() + " can be written by other users");
  }
  if (!writable(real)) return make_error(failed(real, "not writable", errno));
  if (auto above = check_folders_above(real, user); !above) return above.error();
  return real;
}

bool fits_socket_address(const std::filesystem::path& socket) {
  // Strictly smaller leaves room for the closing NUL, the same limit that socket_address applies.
  return socket.native().size() < sizeof(sockaddr_un{}.sun_path);
}

std::filesystem::path lock_path(const std::filesystem::path& socket) {
  // The ending is added to the whole name, so a.sock gives a.sock.lock in the same folder.
  return std::filesystem::path(socket.string() + ".lock");
}

}  // namespace dovra::platform::single_instance
