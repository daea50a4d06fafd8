#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/folders/user_folders.hpp"
#include "platform/services/window_state/saved_window_state.hpp"
#include "support/result.hpp"

namespace dovra::platform::window_state {

// A real state file is well under a kilobyte; anything past this is not ours.
inline constexpr std::size_t kMaxStateFileBytes = 1024 * 1024;

// <config home>/<bundle id>/.window-state.json
std::optional<std::filesystem::path> window_state_file_path(const EnvironmentLookup& env,
                                                            std::string_view bundle_identifier);

// A missing file is an empty cache. Any other failure is an error the caller logs and then
// treats as an empty cache.
Result<SavedStates> load_window_states(const std::filesystem::path& file);

}  // namespace dovra::platform::window_state
