/*
 * Turns the remembered zoom level into one line of JSON and back. Text read from disk goes through
 * read_settings_file, which is given the size limit and parse_view_settings.
 */
#include "platform/services/view_settings/view_settings_file.hpp"

#include <nlohmann/json.hpp>

#include "platform/services/view_settings/zoom_steps.hpp"
#include "platform/settings_file/settings_file.hpp"

namespace dovra::platform::view_settings {

Result<ViewSettings> parse_view_settings(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    return make_error("the view settings are not a JSON object");
  }
  ViewSettings settings;
  // Without this key the level stays at its default of 1.0.
  if (auto zoom = json.find("main_window_zoom"); zoom != json.end()) {
    if (!zoom->is_number()) return make_error("the remembered zoom level is not a number");
    const double level = zoom->get<double>();
    // valid_zoom_or_default returns a usable level unchanged and gives 1.0 for others, so a
    // difference means out of range: 5.0 comes back as 1.0 and is refused, while 1.2 passes
    // although it is not a step.
    if (valid_zoom_or_default(level) != level) {
      return make_error("the remembered zoom level is out of range");
    }
    settings.main_window_zoom = level;
  }
  return settings;
}

std::string serialize_view_settings(const ViewSettings& settings) {
  nlohmann::json json = {{"main_window_zoom", settings.main_window_zoom}};
  return json.dump() + "\n";
}

Result<ViewSettings> read_view_settings(const std::filesystem::path& path) {
  return settings::read_settings_file<ViewSettings>(path, kMaxViewSettingsBytes,
                                                    parse_view_settings);
}

}  // namespace dovra::platform::view_settings
