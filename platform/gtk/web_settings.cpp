#include "platform/gtk/web_settings.hpp"

namespace dovra::platform::gtk {

glib::GObjectPtr<WebKitSettings> make_web_settings() {
  auto settings = glib::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  // Every window.open reaches the new-window hook, which decides it, also when it does not
  // follow a click; the engine's own pop-up blocker would otherwise drop it first.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  return settings;
}

}  // namespace dovra::platform::gtk
