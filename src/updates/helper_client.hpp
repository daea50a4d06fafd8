#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "src/updates/folder_swap.hpp"
#include "support/archive/safe_extract.hpp"
#include "support/result.hpp"

namespace dovra::updates {

// Unpacks the archive into `destination` in a process of the update helper: unpacking
// changes process-wide state (umask, working folder) that must not race the shell's threads.
// The bytes reach the helper through an in-memory file, never through the disk.
Result<void> unpack_in_helper(const std::filesystem::path& helper,
                              std::span<const std::uint8_t> archive,
                              const std::filesystem::path& destination,
                              const archive::ExtractLimits& limits);

// Runs the helper's replace through pkexec, found on PATH, with every path as an argument of
// its own. pkexec shows the system's authentication dialog; this waits for it, so it runs
// on the update thread and the windows keep responding.
Result<void> replace_with_privileges(const std::filesystem::path& helper, const SwapPlan& plan);

}  // namespace dovra::updates
