#pragma once

#include <webkit2/webkit2.h>

namespace dovra::platform::gtk {

// Routes every download of the context to the hooks of the web view that started it: the
// default destination in the Downloads folder is offered to the request hook, which may
// refuse the download or change where it goes, and the finish hook learns the outcome.
void connect_downloads(WebKitWebContext* context);

}  // namespace dovra::platform::gtk
