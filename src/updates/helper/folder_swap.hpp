#pragma once

#include <string>

#include "support/result.hpp"

namespace dovra::updates {

// Each system has its folder_swap_<system>.cpp (renameat2 on Linux).

// Trades the places of the folders `staged` and `app` in the open folder `parent_fd`, in one
// atomic step: at every moment `app` names a complete bundle, the old or the new one. Where
// the file system cannot exchange two names, nothing changes and the error says so: a swap
// in two renames leaves a moment with no application folder, which a crash could make
// permanent.
Result<void> exchange_folders(int parent_fd, const std::string& staged, const std::string& app);

}  // namespace dovra::updates
