/*
 * Defines the deep-link log target name as a compile-time constant.
 */
#pragma once

#include <string_view>

namespace dovra {

inline constexpr std::string_view kDeepLinkLogTarget = "dovra::deep_link";

}  // namespace dovra
