/*
 * Ties a state file to a tracker: the file's contents seed the tracker's cache on construction,
 * and at exit the refreshed cache is encoded and queued on a writer.
 */
#include "platform/services/window_state/window_state_store.hpp"

#include <utility>

#include "platform/services/window_state/state_file_format.hpp"
#include "platform/services/window_state/window_state_file.hpp"

namespace dovra::platform::window_state {

namespace {

SavedStates load_or_empty(const std::filesystem::path& file, std::optional<std::string>& problem) {
  auto loaded = load_window_states(file);
  if (loaded) return std::move(*loaded);
  problem = loaded.error().message;
  return {};
}

}  // namespace

// load_or_empty sets load_problem_ while tracker_ is being initialised, so load_problem_ has to
// stay declared before tracker_.
WindowStateStore::WindowStateStore(std::filesystem::path file, WindowStateSettings settings)
    : file_(std::move(file)), tracker_(std::move(settings), load_or_empty(file_, load_problem_)) {}

void WindowStateStore::save_at_exit(settings::SettingsWriter& writer,
                                    settings::SettingsWriter::OnFailure on_failure) {
  writer.write(file_, encode_state_file(tracker_.update_all()), std::move(on_failure));
}

}  // namespace dovra::platform::window_state
