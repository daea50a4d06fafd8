#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/folders/user_folders.hpp"

namespace dovra::platform::single_instance {

// The first step of every launch, before any window library is loaded: when a shell of this
// user already listens at one of the socket places, it gets this launch's message (the
// working directory and `arguments`, program path first) and true comes back. Nothing is
// bound, locked or removed, so a launch that finds no shell goes on to claim the socket as
// the single-instance service does.
bool hand_over_to_running_shell(const std::vector<std::string>& arguments,
                                const EnvironmentLookup& env, std::string_view bundle_identifier);

}  // namespace dovra::platform::single_instance
