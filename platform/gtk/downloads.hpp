#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace dovra::platform::gtk {

// Routes every download of the context to the hooks of the web view that started it: the
// default destination in the user's download folder is offered to the request hook, which may
// refuse the download or change where it goes, and the finish hook learns the outcome.
void connect_downloads(WebKitWebContext* context);

// The name a page's link gave its download (the download attribute's value), which then
// wins over the engine's suggestion; set right after the download starts.
void set_link_name(WebKitDownload* download, const std::string& name);

}  // namespace dovra::platform::gtk
