#pragma once

#include <filesystem>

#include "support/fs/unique_fd.hpp"
#include "support/result.hpp"

namespace dovra::fs {

// Opens the folder at an absolute path one component at a time, refusing any component
// that is a symbolic link, so the handle names the folder the path spells out and nothing a
// link swapped in could point to.
Result<UniqueFd> open_folder_without_links(const std::filesystem::path& path);

}  // namespace dovra::fs
