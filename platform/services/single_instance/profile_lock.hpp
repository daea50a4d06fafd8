#pragma once

// The running shell holds an exclusive lock on its data folder, so two shells never use one
// profile at once, even when they could not find each other over the socket.

#include <chrono>
#include <filesystem>
#include <variant>

#include "support/fs/unique_fd.hpp"
#include "support/result.hpp"

namespace dovra::platform::single_instance {

// Another process holds the lock.
struct HeldElsewhere {};
// The held lock (released when the descriptor closes, and by the kernel when the process
// ends), or HeldElsewhere.
using ProfileLock = std::variant<fs::UniqueFd, HeldElsewhere>;

// "profile.lock" in the data folder, made when missing; opened without following a symlink
// or blocking on a FIFO. A lock still held after `patience` counts as held elsewhere (a shell
// that is quitting lets go within moments).
Result<ProfileLock> lock_profile(const std::filesystem::path& data_folder,
                                 std::chrono::milliseconds patience = std::chrono::milliseconds(0));

}  // namespace dovra::platform::single_instance
