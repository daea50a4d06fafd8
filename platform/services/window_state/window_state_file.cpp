#include "platform/services/window_state/window_state_file.hpp"

#include <system_error>

#include "platform/services/window_state/state_file_format.hpp"

namespace dovra::platform::window_state {

std::optional<std::filesystem::path> window_state_file_path(const EnvironmentLookup& env,
                                                            std::string_view bundle_identifier) {
  auto config = xdg_config_home(env);
  if (!config) return std::nullopt;
  return *config / bundle_identifier / ".window-state.json";
}

Result<SavedStates> load_window_states(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
    return SavedStates{};
  }
  auto text = fs::read_file_capped(file, kMaxStateFileBytes);
  if (!text) return text.error();
  auto states = decode_state_file(*text);
  if (!states) return make_error(file.string() + " is not a window-state file");
  return std::move(*states);
}

Result<void> save_window_states(const std::filesystem::path& file, const SavedStates& states,
                                const fs::BeforeReplace& before_replace) {
  return fs::write_file_atomically(file, encode_state_file(states), before_replace);
}

}  // namespace dovra::platform::window_state
