#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/app_identity.hpp"
#include "platform/services/view_settings/view_settings_file.hpp"

namespace dovra::platform::gtk {

class PermissionPrompter;
class DesktopNotifier;

// What the windows' pages share beyond the engine: the user's remembered choices (zoom,
// permission answers) in the configuration folder, and the desktop's notifications. Main
// thread only.
class PageServices {
 public:
  // config_folder: the application's folder for settings; none when the home is unknown, and
  // then nothing is remembered across runs.
  PageServices(std::shared_ptr<const AppIdentity> identity,
               std::optional<std::filesystem::path> config_folder);
  ~PageServices();

  // The zoom level the main window starts with, and the user's changes to it.
  double main_window_zoom() const { return view_settings_.main_window_zoom; }
  void main_window_zoom_changed(double level);

  PermissionPrompter& permissions() { return *permissions_; }
  DesktopNotifier& notifier() { return *notifier_; }

 private:
  std::optional<std::filesystem::path> view_settings_path_;
  view_settings::ViewSettings view_settings_;
  std::unique_ptr<PermissionPrompter> permissions_;
  std::unique_ptr<DesktopNotifier> notifier_;
};

}  // namespace dovra::platform::gtk
