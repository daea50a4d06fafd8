/*
 * Builds what the windows' pages share, giving the zoom memory and the permission answers one
 * settings writer and a file path each, or no path when there is no configuration folder.
 */
#include "platform/gtk/page_facilities.hpp"

#include <string>

#include "platform/gtk/notifications_gtk.hpp"
#include "platform/gtk/permissions_gtk.hpp"
#include "platform/services/permissions/permission_store.hpp"
#include "platform/services/view_settings/view_settings_file.hpp"

namespace dovra::platform::gtk {
namespace {

std::optional<std::filesystem::path> file_in(const std::optional<std::filesystem::path>& folder,
                                             std::string_view name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}

}  // namespace

// Members initialise in declaration order, so writer_ exists before the others take a share of it.
PageFacilities::PageFacilities(std::shared_ptr<const AppIdentity> identity,
                               std::optional<std::filesystem::path> config_folder)
    : writer_(std::make_shared<settings::SettingsWriter>()),
      zoom_(file_in(config_folder, view_settings::kViewSettingsFileName), writer_),
      permissions_(std::make_unique<PermissionPrompter>(
          std::string(identity->product_name()),
          permissions::PermissionAnswers(file_in(config_folder, permissions::kPermissionsFileName),
                                         writer_))),
      notifier_(std::make_unique<DesktopNotifier>(identity)) {}

// Defined here because unique_ptr needs the full types to delete them, and the header only
// declares them.
PageFacilities::~PageFacilities() = default;

}  // namespace dovra::platform::gtk
