#pragma once

#include <webkit2/webkit2.h>

namespace dovra::platform::gtk {

// Connects the view's policy decisions and new-window requests to the hooks attached to it:
// navigations of every frame go to the navigation hook, responses that are attachments or
// cannot be shown become downloads, and requests for a new view go to the new-window hook.
void connect_policies(WebKitWebView* view);

}  // namespace dovra::platform::gtk
