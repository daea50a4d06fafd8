/*
 * Defines the log target name for the window code's records.
 */
#pragma once

#include <string_view>

namespace dovra {

inline constexpr std::string_view kWindowLogTarget = "dovra::window";

}  // namespace dovra
