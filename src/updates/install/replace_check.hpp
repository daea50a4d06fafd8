#pragma once

// Whether an update could replace the application folder at all, asked before anything is
// downloaded: a folder that can never be replaced must not cost a download every pass.

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace dovra::updates {

// Whether this user can replace the application folder `folder` without an administrator:
// the user owns it and may write the folder holding it, where the swap renames. The error
// says why not.
Result<void> replaceable_by_this_user(const std::filesystem::path& folder);

// The first executable file named `program` in the absolute folders of a PATH value.
std::optional<std::filesystem::path> find_program_on_path(std::string_view program,
                                                          std::string_view path_variable);
inline bool program_on_path(std::string_view program, std::string_view path_variable) {
  return find_program_on_path(program, path_variable).has_value();
}

// Succeeds when the folder of `executable` is an application folder (it holds the marker)
// and either this user can replace it (owns it and may write the folder holding it, where
// the swap renames) or the privileged step is available (its program on `path_variable`).
// Otherwise the error says why no update can be installed.
Result<void> check_replaceable(const std::filesystem::path& executable,
                               std::string_view path_variable);

}  // namespace dovra::updates
