#pragma once

#include <string_view>

namespace dovra::config {

// Names the shell's folders and its single-instance socket. Read by the built-in
// configuration and by the program's first step, which runs before the configuration is built.
inline constexpr std::string_view kBundleIdentifier = "com.dovra.desktop";

}  // namespace dovra::config
