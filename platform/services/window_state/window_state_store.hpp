#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/services/window_state/window_state_tracker.hpp"
#include "platform/settings_file/settings_writer.hpp"
#include "support/result.hpp"

namespace dovra::platform::window_state {

// The state file and the tracker it feeds: loaded at registration, written once at exit.
class WindowStateStore {
 public:
  // A file that cannot be read or parsed counts as empty; load_problem() says why, for the log.
  WindowStateStore(std::filesystem::path file, WindowStateSettings settings);

  const std::filesystem::path& file() const { return file_; }
  WindowStateTracker& tracker() { return tracker_; }
  const WindowStateTracker& tracker() const { return tracker_; }
  const std::optional<std::string>& load_problem() const { return load_problem_; }

  // The full update of every window still open, then the whole cache queued on the writer;
  // on_failure hears (on the writer's thread) why it could not be written.
  void save_at_exit(settings::SettingsWriter& writer,
                    settings::SettingsWriter::OnFailure on_failure = {});

 private:
  std::filesystem::path file_;
  std::optional<std::string> load_problem_;
  WindowStateTracker tracker_;
};

}  // namespace dovra::platform::window_state
