#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::fs {

// Runs after the temporary file is written and flushed, before it replaces the target.
// Tests stop the process here to stand for a crash.
using BeforeReplace = std::function<void(const std::filesystem::path& temporary)>;

// Replaces the file so that at every moment the path holds either the old or the new bytes:
// write a temporary file in the same folder, flush it to disk, rename it over the target,
// then flush the folder. Creates the folder when missing.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const BeforeReplace& before_replace = {});

// Reads a regular file of at most max_bytes; anything larger, or not a regular file (a pipe
// would block the reader, a device act on being opened), is an error. Symbolic links to a
// regular file are followed.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace dovra::fs
