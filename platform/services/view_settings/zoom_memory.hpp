#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/services/view_settings/view_settings_file.hpp"
#include "platform/settings_file/settings_writer.hpp"

namespace dovra::platform::view_settings {

// The one window whose zoom level is kept across runs.
inline constexpr std::string_view kZoomRememberingLabel = "main";

// The zoom level each window starts with: the main window's level, kept in the view-settings
// file; other windows start at it and forget their own changes. Main thread
// only; the file is written by the writer, never on the calling thread.
class ZoomMemory {
 public:
  // file: none keeps the level for this run only. A file that cannot be read or trusted is
  // logged and the default used.
  ZoomMemory(std::optional<std::filesystem::path> file,
             std::shared_ptr<settings::SettingsWriter> writer);

  double starting_zoom() const { return settings_.main_window_zoom; }
  // A zoom change the user made in the window.
  void zoom_changed(std::string_view window_label, double level);

 private:
  std::optional<std::filesystem::path> file_;
  std::shared_ptr<settings::SettingsWriter> writer_;
  ViewSettings settings_;
};

}  // namespace dovra::platform::view_settings
