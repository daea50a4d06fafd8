/*
 * Keeps the zoom level, the permission prompter and the notifier that the windows' pages share.
 * The saved view settings are read once, at construction, then held in memory and written out
 * again at each zoom change. Without a configuration folder there is no path, and the zoom level
 * lasts for the run only.
 */
#include "platform/gtk/page_services.hpp"

#include "platform/gtk/notifications_gtk.hpp"
#include "platform/gtk/permissions_gtk.hpp"
#include "platform/services/permissions/permission_store.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

std::optional<std::filesystem::path> file_in(const std::optional<std::filesystem::path>& folder,
                                             std::string_view name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}

}  // namespace

PageServices::PageServices(std::shared_ptr<const AppIdentity> identity,
                           std::optional<std::filesystem::path> config_folder)
    : view_settings_path_(file_in(config_folder, view_settings::kViewSettingsFileName)),
      permissions_(std::make_unique<PermissionPrompter>(
          std::string(identity->product_name()),
          file_in(config_folder, permissions::kPermissionsFileName))),
      notifier_(std::make_unique<DesktopNotifier>(identity)) {
  if (!view_settings_path_) return;
  if (auto read = view_settings::read_view_settings(*view_settings_path_); read) {
    view_settings_ = *read;
  } else {
    // A failed read is not fatal: view_settings_ stays as it was default-constructed.
    log::write(log::Level::warn, log::target::window,
               "the remembered zoom level is ignored: " + read.error().message);
  }
}

PageServices::~PageServices() = default;

void PageServices::main_window_zoom_changed(double level) {
  // Memory comes before the file, so main_window_zoom() gives the new level even without a path or
  // after a failed write.
  view_settings_.main_window_zoom = level;
  if (!view_settings_path_) return;
  // A few bytes: written at once, on the main thread.
  if (auto written = view_settings::write_view_settings(*view_settings_path_, view_settings_);
      !written) {
    log::write(log::Level::error, log::target::window,
               "could not remember the zoom level: " + written.error().message);
  }
}

}  // namespace dovra::platform::gtk
