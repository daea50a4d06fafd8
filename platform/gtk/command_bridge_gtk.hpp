#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/application.hpp"

namespace dovra::platform::gtk {

// Adds the bridge's own script, in a world of its own and in the top frame only, and receives
// what it posts to the message handler registered for that world alone: page scripts can
// neither see the handler nor post to it. Each request goes to the handler with the window's
// label; the handler's answer goes back as the reply, and a request it drops gets none.
void connect_command_bridge(WebKitUserContentManager* manager, std::string window_label,
                            CommandHandler handler);

}  // namespace dovra::platform::gtk
