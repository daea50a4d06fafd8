/*
 * Deletes folder trees and hands them from one owner to another without following symbolic links
 * found inside. Both jobs recurse through open handles, reaching each child by name relative to
 * its parent's handle, so moving a folder mid-way cannot lead the walk elsewhere. Names are listed
 * in full before a folder's entries are touched, and entries that vanish meanwhile are skipped.
 * The first other error stops the walk with the earlier changes kept.
 */
#include "support/fs/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dovra::fs {
namespace {

Error system_error(const std::string& what, int error) {
  return make_error(what + ": " + std::strerror(error));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The names in an open folder, read before anything in it changes.
Result<std::vector<std::string>> list_folder(int folder_fd, const std::string& shown_as) {
  // Opened anew because closedir closes the descriptor it was given, while the caller still needs
  // its own. It also makes an O_PATH handle, which cannot be read from directly, usable here.
  int fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_error("cannot read " + shown_as, errno);
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return system_error("cannot read " + shown_as, errno);
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

Result<void> remove_entry(int parent_fd, const std::string& name, const std::string& shown_as) {
  // Tries the entry as a folder first. A file or symbolic link fails with ENOTDIR or ELOOP and is
  // unlinked itself, so a link's target stays untouched.
  Fd folder(openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno == ENOENT) return {};
    if (errno != ENOTDIR && errno != ELOOP) return system_error("cannot remove " + shown_as, errno);
    if (unlinkat(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return system_error("cannot remove " + shown_as, errno);
    }
    return {};
  }
  auto names = list_folder(folder.get(), shown_as);
  if (!names) return names.error();
  // The folder's handle stays open during the recursion, so each level of depth holds one
  // descriptor.
  for (const auto& child : *names) {
    auto removed = remove_entry(folder.get(), child, shown_as + "/" + child);
    if (!removed) return removed;
  }
  if (unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return system_error("cannot remove " + shown_as, errno);
  }
  return {};
}

// Entries of other owners keep them, but their folders are still searched for entries that belong
// to from_user.
Result<void> change_owner(int entry_fd, const std::string& shown_as, uid_t from_user, uid_t to_user,
                          gid_t to_group) {
  struct stat status {};
  if (fstat(entry_fd, &status) != 0) return system_error("cannot read " + shown_as, errno);
  // The handle pins the entry: the owner checked is the owner of what gets changed.
  if (status.st_uid == from_user && fchownat(entry_fd, "", to_user, to_group, AT_EMPTY_PATH) != 0) {
    return system_error("cannot change the owner of " + shown_as, errno);
  }
  if (!S_ISDIR(status.st_mode)) return {};
  auto names = list_folder(entry_fd, shown_as);
  if (!names) return names.error();
  for (const auto& child : *names) {
    // O_PATH needs no read permission and does not wake a FIFO or device. Together with O_NOFOLLOW
    // it opens a symbolic link itself, so the link changes owner and not its target.
    Fd child_fd(openat(entry_fd, child.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (child_fd.get() < 0) {
      if (errno == ENOENT) continue;
      return system_error("cannot open " + shown_as + "/" + child, errno);
    }
    auto changed =
        change_owner(child_fd.get(), shown_as + "/" + child, from_user, to_user, to_group);
    if (!changed) return changed;
  }
  return {};
}

}  // namespace

// lstat makes a dangling link count as existing. Any failure, such as a parent that cannot be
// searched, reads as absent.
bool entry_exists(const std::filesystem::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

Result<void> remove_tree(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  auto name = path.filename().string();
  // "/" and paths with a trailing slash, such as "/a/b/", have an empty last name and are refused
  // too.
  if (name.empty() || name == "." || name == "..") {
    return make_error("refusing to remove " + path.string());
  }
  // Links in the parent part are followed; only the last name is protected from that.
  Fd parent_fd(open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) {
    if (errno == ENOENT) return {};
    return system_error("cannot remove " + path.string(), errno);
  }
  return remove_entry(parent_fd.get(), name, path.string());
}

Result<void> remove_tree_at(int parent_fd, const std::string& name) {
  // A slash would let the name reach beyond the direct children of parent_fd.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return make_error("refusing to remove " + name);
  }
  return remove_entry(parent_fd, name, name);
}

// root_fd stays open and remains the caller's to close.
Result<void> change_tree_owner_at(int root_fd, const std::string& shown_as, uid_t from_user,
                                  uid_t to_user, gid_t to_group) {
  return change_owner(root_fd, shown_as, from_user, to_user, to_group);
}

Result<void> change_tree_owner(const std::filesystem::path& path, uid_t from_user, uid_t to_user,
                               gid_t to_group) {
  Fd root(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return system_error("cannot open " + path.string(), errno);
  return change_owner(root.get(), path.string(), from_user, to_user, to_group);
}

}  // namespace dovra::fs
