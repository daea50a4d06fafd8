/*
 * Defines the downloads log target name as a compile-time constant.
 */
#pragma once

#include <string_view>

namespace dovra {

inline constexpr std::string_view kDownloadsLogTarget = "dovra::downloads";

}  // namespace dovra
