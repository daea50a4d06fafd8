#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/app_identity.hpp"
#include "platform/services/view_settings/zoom_memory.hpp"
#include "platform/settings_file/settings_writer.hpp"

namespace dovra::platform::gtk {

class PermissionPrompter;
class DesktopNotifier;

// What the windows' pages share beyond the engine: the user's remembered choices (zoom,
// permission answers) in the configuration folder, written by one settings writer, and the
// desktop's notifications. Main thread only.
class PageFacilities {
 public:
  // config_folder: the application's folder for settings; none when the home is unknown, and
  // then nothing is remembered across runs.
  PageFacilities(std::shared_ptr<const AppIdentity> identity,
                 std::optional<std::filesystem::path> config_folder);
  ~PageFacilities();
  PageFacilities(const PageFacilities&) = delete;
  PageFacilities& operator=(const PageFacilities&) = delete;

  view_settings::ZoomMemory& zoom() { return zoom_; }
  PermissionPrompter& permissions() { return *permissions_; }
  DesktopNotifier& notifier() { return *notifier_; }
  // What the find bars last searched for, for the rest of the run.
  const std::shared_ptr<std::string>& last_find_term() const { return last_find_term_; }
  // The writer the remembered choices go through, for other small settings files.
  std::shared_ptr<settings::SettingsWriter> settings_writer() const { return writer_; }

  // Waits until the remembered choices are on disk: for the exit path, so that a restart
  // reads them.
  void flush_settings() { writer_->flush(); }

 private:
  // First, so it goes last: the others queue their files on it.
  std::shared_ptr<settings::SettingsWriter> writer_;
  view_settings::ZoomMemory zoom_;
  std::unique_ptr<PermissionPrompter> permissions_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::shared_ptr<std::string> last_find_term_ = std::make_shared<std::string>();
};

}  // namespace dovra::platform::gtk
