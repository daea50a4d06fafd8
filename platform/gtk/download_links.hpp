#pragma once

#include <webkit2/webkit2.h>

namespace dovra::platform::gtk {

// Saves the target of a same-origin link with the download attribute when the user clicks
// it. The engine hands such a click to the navigation policy as a plain navigation, so a
// script in a world of its own (pages can neither see nor fake it) catches the click and the
// shell starts the download itself, through the usual download hooks.
void connect_download_links(WebKitUserContentManager* manager, WebKitWebView* view);

}  // namespace dovra::platform::gtk
