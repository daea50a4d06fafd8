#include "platform/gtk/engine_environment.hpp"

#include <cstdlib>

#include "platform/gtk/render_node.hpp"

namespace dovra::platform::gtk {

std::vector<EnvironmentSetting> engine_environment(bool has_gpu) {
  if (has_gpu) return {};
  // Without a GPU the views draw without accelerated compositing (make_web_settings), so the
  // toolkit's GLX probe when it opens the display and the engine's GPU-buffer renderer, each
  // of which loads Mesa's software renderer, cost some 30 ms and 6 MiB before the first page
  // can start, for nothing. (The engine still opens the EGL display it cannot do without.)
  return {
      {.name = "GDK_GL", .value = "disable"},
      {.name = "WEBKIT_DISABLE_DMABUF_RENDERER", .value = "1"},
  };
}

void apply_engine_environment(const std::vector<EnvironmentSetting>& settings) {
  for (const auto& setting : settings) ::setenv(setting.name, setting.value, /*overwrite=*/0);
}

void prepare_engine_environment() {
  apply_engine_environment(engine_environment(machine_has_render_node()));
}

}  // namespace dovra::platform::gtk
