#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace dovra::platform::gtk {

// What the keys and mouse buttons of a browser window do to the page in a shell window.
enum class PageCommand {
  reload,
  hard_reload,  // without the cache
  back,
  forward,
  zoom_in,
  zoom_out,
  zoom_reset,
  find,
  find_next,
  find_previous,
  print,
};

// The command for a key press, if it is one of the shell's page keys.
std::optional<PageCommand> page_command_for_key(guint keyval, GdkModifierType state);
// The mouse's back and forward buttons.
std::optional<PageCommand> page_command_for_button(guint button);

}  // namespace dovra::platform::gtk
