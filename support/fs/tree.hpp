#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace dovra::fs {

// Removes a folder and everything in it. Works through folder handles and never follows a
// symbolic link, so a link swapped in while it runs (even by another user, when this runs
// with more rights) cannot make it remove anything outside the folder. A missing path is
// success.
Result<void> remove_tree(const std::filesystem::path& path);

// The same for the entry `name` in the open folder `parent_fd`: a renamed or linked component
// above it cannot redirect the removal.
Result<void> remove_tree_at(int parent_fd, const std::string& name);

// Whether anything, even a dangling link, is at the path.
bool entry_exists(const std::filesystem::path& path);

// Gives every entry of the tree that belongs to `from_user` to `to_user`:`to_group`, again
// through folder handles and without following links. Entries of other owners are left alone.
Result<void> change_tree_owner(const std::filesystem::path& path, uid_t from_user, uid_t to_user,
                               gid_t to_group);
// The same for the tree of an open handle (any handle, O_PATH included).
Result<void> change_tree_owner_at(int root_fd, const std::string& shown_as, uid_t from_user,
                                  uid_t to_user, gid_t to_group);

}  // namespace dovra::fs
