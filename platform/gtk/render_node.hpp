#pragma once

#include <filesystem>

namespace dovra::platform::gtk {

// Whether the machine has a GPU the engine can draw with: a DRM render node in dev_dri.
bool has_render_node(const std::filesystem::path& dev_dri);

// The same for this machine's /dev/dri, looked at once per process: the engine's environment
// and its settings must agree on it.
bool machine_has_render_node();

}  // namespace dovra::platform::gtk
