#pragma once

// The running program's own file, as the system knows it: never argv[0] or the environment,
// which a caller controls. Each system has its own_program_<system>.cpp.

#include <sys/stat.h>

#include <filesystem>

#include "support/result.hpp"

namespace dovra::process {

// The absolute path the running program was started from.
Result<std::filesystem::path> own_program_path();

// The status of the running program's file (its device and inode name it even once the path
// names another file).
Result<struct stat> own_program_status();

}  // namespace dovra::process
