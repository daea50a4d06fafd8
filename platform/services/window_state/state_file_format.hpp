#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/services/window_state/saved_window_state.hpp"

namespace dovra::platform::window_state {

// Pretty JSON: two-space indentation per level, members in their fixed order, labels in
// map order, no newline after the final brace.
std::string encode_state_file(const SavedStates& states);

// Accepts each saved state as an object (unknown members ignored) or as an array of the ten
// values in order. Anything malformed anywhere makes the whole file count as unreadable, so a
// half-understood file never restores a half-right window.
std::optional<SavedStates> decode_state_file(std::string_view text);

}  // namespace dovra::platform::window_state
