#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::platform::view_settings {

// What the shell remembers of how the user likes to see its pages.
struct ViewSettings {
  double main_window_zoom = 1.0;
  bool operator==(const ViewSettings&) const = default;
};

// The file is small; anything larger is not ours.
inline constexpr std::size_t kMaxViewSettingsBytes = 16 * 1024;
inline constexpr std::string_view kViewSettingsFileName = "view-settings.json";

// JSON text: {"main_window_zoom":1.25}. Unknown keys are ignored; a zoom that is not a number
// within the zoom steps' range is an error, as is anything that is not such an object.
Result<ViewSettings> parse_view_settings(std::string_view text);
std::string serialize_view_settings(const ViewSettings& settings);

// A missing file gives the defaults; an unreadable or invalid one an error.
Result<ViewSettings> read_view_settings(const std::filesystem::path& path);

}  // namespace dovra::platform::view_settings
