/*
 * Encodes the shell's details as JSON and pastes them into the page script template.
 */
#include "src/window/shell_bridge.hpp"

#include <nlohmann/json.hpp>

namespace dovra::window {

std::string shell_object_json(std::string_view origin, std::string_view platform,
                              std::string_view version) {
  // ordered_json keeps insertion order, where plain json would sort the keys.
  nlohmann::ordered_json shell;
  shell["origin"] = origin;
  shell["platform"] = platform;
  shell["version"] = version;
  return shell.dump();
}

std::string shell_bridge_script(std::string_view shell_object_json) {
  std::string script(kShellBridgeTemplate);
  // The search resumes behind the inserted text, so a placeholder inside the JSON cannot be
  // replaced again without end.
  for (auto at = script.find(kShellObjectPlaceholder); at != std::string::npos;
       at = script.find(kShellObjectPlaceholder, at + shell_object_json.size())) {
    script.replace(at, kShellObjectPlaceholder.size(), shell_object_json);
  }
  return script;
}

}  // namespace dovra::window
