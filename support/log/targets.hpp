#pragma once

#include <string_view>

// Every log target of the shell, named once. The application's own records use its package
// name ("dovra") as their target.
namespace dovra::log::target {

inline constexpr std::string_view window = "dovra::window";
inline constexpr std::string_view deep_link = "dovra::deep_link";
inline constexpr std::string_view downloads = "dovra::downloads";
// The update cycle's own records.
inline constexpr std::string_view updates = "dovra::updates";
// The records of the release check and download.
inline constexpr std::string_view updater = "dovra::updater";
inline constexpr std::string_view log = "dovra::log";
inline constexpr std::string_view single_instance = "dovra::single_instance";
inline constexpr std::string_view window_state = "dovra::window_state";
inline constexpr std::string_view notifications = "dovra::notifications";
inline constexpr std::string_view permissions = "dovra::permissions";
// The tray, the launcher count and the notice about running on in the background.
inline constexpr std::string_view presence = "dovra::presence";

}  // namespace dovra::log::target
