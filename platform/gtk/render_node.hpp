#pragma once

#include <filesystem>

namespace dovra::platform::gtk {

// Whether the machine has a GPU the engine can draw with: a DRM render node in dev_dri.
bool has_render_node(const std::filesystem::path& dev_dri = "/dev/dri");

}  // namespace dovra::platform::gtk
