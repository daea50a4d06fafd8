#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::fs {

// The user's folder for temporary files: TMPDIR when it names an absolute path, else /tmp.
std::filesystem::path user_temp_folder(const std::optional<std::string>& tmpdir);

// Creates a new folder `<parent>/<prefix><random>` that only the current user can enter.
Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix);

// Creates a new folder `<prefix><random>` in the open folder `parent_fd`, that only the
// current user can enter, and returns its name.
Result<std::string> make_private_folder_at(int parent_fd, std::string_view prefix);

}  // namespace dovra::fs
