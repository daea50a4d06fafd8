#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/application.hpp"

namespace dovra::platform::gtk {

// Receives the command bridge's messages posted in the view's pages and hands each one, with
// the window's label and the page the view shows, to the handler. The handler's answer
// goes back as the reply; a request it drops gets an empty reply, which the bridge script
// leaves unanswered.
void connect_command_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                            std::string window_label, CommandHandler handler);

}  // namespace dovra::platform::gtk
