#pragma once

#include <sys/types.h>

#include <filesystem>

#include "support/result.hpp"

namespace dovra::fs {

// Removes a folder and everything in it. Works through folder handles and never follows a
// symbolic link, so a link swapped in while it runs (even by another user, when this runs
// with more rights) cannot make it remove anything outside the folder. A missing path is
// success.
Result<void> remove_tree(const std::filesystem::path& path);

// Whether anything, even a dangling link, is at the path.
bool entry_exists(const std::filesystem::path& path);

// Gives every entry of the tree that belongs to `from_user` to `to_user`:`to_group`, again
// through folder handles and without following links. Entries of other owners are left alone.
Result<void> change_tree_owner(const std::filesystem::path& path, uid_t from_user, uid_t to_user,
                               gid_t to_group);

}  // namespace dovra::fs
