#pragma once

#include <cstdint>
#include <span>

#include "support/result.hpp"

namespace dovra::archive {

// Bounds on what one archive may unpack to; beyond them it is taken as hostile.
struct ExtractLimits {
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_bytes = std::uint64_t{2} << 30;  // unpacked, data and headers together
};

// Unpacks the gzip-compressed tar archive held in memory into the open, empty folder
// `destination_fd`, dropping the first component of every path, which must be the same one
// top folder for every entry. Folders, regular files
// (permission bits and modification times), symbolic links and hard links are unpacked;
// anything that could write outside the destination (absolute paths, ".." steps, links that
// lead out, writing through a link) or that is not one of those kinds (device nodes, FIFOs,
// sockets) refuses the whole archive, as does going past the limits. Only the permission
// bits travel, without set-id bits and without group or other write bits.
//
// libarchive changes the process-wide umask while writing, and this changes the working
// folder: call it only in a process of its own, never beside other threads.
Result<void> extract_bundle(std::span<const std::uint8_t> archive, int destination_fd,
                            const ExtractLimits& limits);

}  // namespace dovra::archive
