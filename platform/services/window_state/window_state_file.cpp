/*
 * Works out where the window-state file lives and loads it through the shared settings reader,
 * with decode_state_file as the parser. Without a configuration home there is no path, which
 * callers must handle before loading.
 */
#include "platform/services/window_state/window_state_file.hpp"

#include "platform/services/window_state/state_file_format.hpp"
#include "platform/settings_file/settings_file.hpp"

namespace dovra::platform::window_state {

std::optional<std::filesystem::path> window_state_file_path(const EnvironmentLookup& env,
                                                            std::string_view bundle_identifier) {
  auto config = xdg_config_home(env);
  if (!config) return std::nullopt;
  return *config / bundle_identifier / ".window-state.json";
}

Result<SavedStates> load_window_states(const std::filesystem::path& file) {
  return settings::read_settings_file<SavedStates>(
      file, kMaxStateFileBytes, [](std::string_view text) -> Result<SavedStates> {
        auto states = decode_state_file(text);
        if (!states) return make_error("not a window-state file");
        // states holds the map as an lvalue, so the explicit move avoids copying it into the
        // result.
        return std::move(*states);
      });
}

}  // namespace dovra::platform::window_state
