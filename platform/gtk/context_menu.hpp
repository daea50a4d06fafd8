#pragma once

#include <webkit2/webkit2.h>

namespace dovra::platform::gtk {

// Keeps the page's context menu to what makes sense in an app window: no entries that open
// a window or save a file past the shell's new-window and download rules, and no inspector.
void trim_context_menu(WebKitWebView* view);

}  // namespace dovra::platform::gtk
