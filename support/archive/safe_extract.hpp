#pragma once

#include <cstdint>
#include <filesystem>

#include "support/result.hpp"

namespace dovra::archive {

// Bounds on what one archive may unpack to; beyond them it is taken as hostile.
struct ExtractLimits {
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_bytes = std::uint64_t{2} << 30;  // unpacked, data and headers together
};

// Unpacks the gzip-compressed tar archive read from `input_fd` into `destination`, an
// existing empty folder, dropping the first component of every path. Folders, regular files
// (permission bits and modification times), symbolic links and hard links are unpacked;
// anything that could write outside the destination (absolute paths, ".." steps, links that
// lead out, writing through a link) or that is not one of those kinds (device nodes, FIFOs,
// sockets) refuses the whole archive, as does going past the limits.
//
// libarchive changes the process-wide umask while writing, and this changes the working
// folder: call it only in a process of its own, never beside other threads.
Result<void> extract_bundle(int input_fd, const std::filesystem::path& destination,
                            const ExtractLimits& limits);

}  // namespace dovra::archive
