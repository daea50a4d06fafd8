#include "platform/gtk/web_settings.hpp"

#include "platform/gtk/render_node.hpp"

namespace dovra::platform::gtk {

glib::GObjectPtr<WebKitSettings> make_web_settings() {
  auto settings = glib::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  // Every window.open reaches the new-window hook, which decides it, also when it does not
  // follow a click; the engine's own pop-up blocker would otherwise drop it first.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  // Without a GPU, "accelerated" compositing runs a software GL renderer in the web process:
  // about 85 MB more and a slower first paint, for nothing. Machines with a GPU keep it.
  if (!machine_has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace dovra::platform::gtk
