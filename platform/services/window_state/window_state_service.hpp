#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders/user_folders.hpp"
#include "platform/service.hpp"
#include "platform/services/window_state/window_state_store.hpp"

namespace dovra::platform {

// Remembers the geometry of the windows its settings track: the saved state is loaded when
// the service starts, put back on each tracked window after it is built and before it is
// shown, followed through the window's events and written to the state file at exit.
class WindowStateService final : public Service {
 public:
  explicit WindowStateService(
      window_state::WindowStateSettings settings = window_state::main_window_settings(),
      EnvironmentLookup env = process_environment());
  ~WindowStateService() override;

  std::string_view name() const override { return "window-state"; }
  std::vector<std::string> page_commands() const override {
    return {"filename", "restore_state", "save_window_state"};
  }

  // Loads the state file; a broken one is logged and counts as empty.
  Result<void> start(AppHandle& app) override;
  // The full update of every tracked window, then the file is written; a failure is logged.
  void on_exit(AppHandle& app) override;

  // The state file; empty before start, or when there is no configuration folder.
  std::optional<std::filesystem::path> file() const;
  // The saved states as they stand now.
  window_state::SavedStates saved_states() const;

 private:
  const window_state::WindowStateSettings settings_;
  const EnvironmentLookup env_;
  std::optional<window_state::WindowStateStore> store_;
  settings::SettingsWriter writer_;
};

}  // namespace dovra::platform
