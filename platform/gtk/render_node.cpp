/*
 * Finds render nodes by entry name alone, without opening any device.
 */
#include "platform/gtk/render_node.hpp"

#include <system_error>

namespace dovra::platform::gtk {

bool has_render_node(const std::filesystem::path& dev_dri) {
  std::error_code error;
  // With error passed, a missing folder gives an empty range instead of throwing, so the result is
  // false.
  for (const auto& entry : std::filesystem::directory_iterator(dev_dri, error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool machine_has_render_node() {
  static const bool found = has_render_node("/dev/dri");
  return found;
}

}  // namespace dovra::platform::gtk
